// CRC-32: the check value, agreement with zlib's on every length and alignment around the
// boundaries of the fast paths, and the accumulator protocol.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "format/crc32.hpp"

namespace {

// The first value is the published CRC-32 check value of "123456789"; the empty input must give 0,
// as the preset and the final inversion cancel; table entries 1 and 255 pin down the polynomial
// and bit order of the table.
TEST(Crc32, CheckValue) {
    EXPECT_EQ(oku::crc32_of("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(oku::crc32_of("", 0), 0u);
    EXPECT_EQ(oku::CRC_TABLE[1], 0x77073096u);
    EXPECT_EQ(oku::CRC_TABLE[255], 0x2D02EF8Du);
}

// Each length from 0 to 300 and each listed size is tried at each of the offsets 0 to 7, so every
// length meets every alignment within an 8-byte word. The seeded generator fills the same bytes on
// every run.
TEST(Crc32, AgreesWithZlibOnEveryPath) {
    std::mt19937 random(7);
    std::vector<unsigned char> data(70000);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::size_t n : {511u, 512u, 1023u, 4096u, 26624u, 28672u, 65535u, 69990u}) lengths.push_back(n);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t n : lengths) {
            const unsigned char* p = data.data() + offset;
            const uint32_t want = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
            ASSERT_EQ(oku::crc32_of(p, n), want) << "offset " << offset << " length " << n;
            // The portable path takes and returns the raw register: start it at CRC_PRESET and xor
            // the result with CRC_PRESET to get the finished value zlib gives.
            ASSERT_EQ(oku::crc_update_portable(oku::CRC_PRESET, p, n) ^ oku::CRC_PRESET, want);
        }
    }
}

// Bytes 0 to 300, 300 to 900 and 900 to the end, fed by block, by string view and by block again,
// must finish to the one-call value.
TEST(Crc32, AccumulatorFoldsPiecesLikeTheWhole) {
    const std::string text = std::string(1000, 'a') + "the rest of a member, block by block";
    oku::Crc32 acc;
    oku::crc_preset(acc);
    oku::crc_block(acc, text.data(), 300);
    oku::crc_string(acc, std::string_view(text).substr(300, 600));
    oku::crc_block(acc, text.data() + 900, text.size() - 900);
    EXPECT_EQ(oku::crc_finish(acc), oku::crc32_of(text.data(), text.size()));
}

}  // namespace
