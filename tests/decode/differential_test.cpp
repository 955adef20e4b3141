// The fast decoders against their references and against an independent model of the stream:
// random valid streams, streams cut at every byte (by the end of the file or by compressed_size),
// flipped bits, garbled members, stops at every block, random bytes. Every run must agree in
// full and stay inside its buffers (run under the sanitizers too).
#include <gtest/gtest.h>

#include <random>

#include "decode_support.hpp"
#include "random_stream.hpp"

namespace okutest {
namespace {

using oku::DecodeStatus;

TEST(Differential, RandomValidLzStreamsDecodeToTheirModel) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        const RandomStream r = valid_lz_stream(seed, seed < 100 ? 50 + seed * 37 : 70000);
        const Decoded d = decode_checked(packed(1 + seed % 3, r.stream, static_cast<uint32_t>(r.decoded.size())), r.stream);
        ASSERT_EQ(d.result.status, DecodeStatus::Done) << "seed " << seed;
        ASSERT_TRUE(d.bytes == r.decoded) << "seed " << seed;
        ASSERT_EQ(d.result.remaining, 0u) << "seed " << seed;
    }
}

TEST(Differential, RandomValidFastStreamsDecodeToTheirModel) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        const RandomStream r = random_fast_stream(seed, seed < 90 ? seed * 41 : 60000);
        const Decoded d = decode_checked(packed(4, r.stream, static_cast<uint32_t>(r.decoded.size())), r.stream);
        ASSERT_EQ(d.result.status, DecodeStatus::Done) << "seed " << seed;
        ASSERT_TRUE(d.bytes == r.decoded) << "seed " << seed;
        ASSERT_EQ(d.result.remaining, 0u) << "seed " << seed;
    }
}

class Cut : public ::testing::TestWithParam<uint8_t> {};

// The archive file ending at every byte of the member (the rest reads as 0xFF), and
// compressed_size ending there (the rest reads as 0).
TEST_P(Cut, AtEveryByte) {
    const uint8_t method = GetParam();
    const RandomStream r = method == 4 ? random_fast_stream(7, 400) : valid_lz_stream(7, 300);
    const uint32_t size = static_cast<uint32_t>(r.decoded.size());
    for (std::size_t cut = 0; cut <= r.stream.size(); ++cut) {
        const std::string_view head(r.stream.data(), cut);
        decode_checked(packed(method, r.stream, size), head);
        decode_checked(packed(method, head, size), head);
        if (HasFailure()) FAIL() << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Cut, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<uint8_t>& param) {
                             return "Method" + std::to_string(param.param);
                         });

class Flip : public ::testing::TestWithParam<uint8_t> {};

TEST_P(Flip, EveryBitOfTheStream) {
    const uint8_t method = GetParam();
    const RandomStream r = method == 4 ? random_fast_stream(11, 150) : valid_lz_stream(11, 120);
    for (std::size_t bit = 0; bit < r.stream.size() * 8; ++bit) {
        std::string damaged = r.stream;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
        decode_checked(packed(method, damaged, static_cast<uint32_t>(r.decoded.size()) + 50), damaged);
        if (HasFailure()) FAIL() << "bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Flip, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<uint8_t>& param) {
                             return "Method" + std::to_string(param.param);
                         });

TEST(Differential, GarbledMembersDecryptEveryByte) {
    const std::string password = "Kennwort";
    for (uint8_t method : {1, 4}) {
        const RandomStream r = method == 4 ? random_fast_stream(3, 3000) : valid_lz_stream(3, 3000);
        std::string garbled = r.stream;
        for (std::size_t i = 0; i < garbled.size(); ++i)
            garbled[i] = static_cast<char>(garbled[i] ^ static_cast<char>(0x5A + password[i % password.size()]));
        oku::MemberParams p = packed(method, garbled, static_cast<uint32_t>(r.decoded.size()));
        p.garbled = true;
        p.password = password;
        p.password_modifier = 0x5A;
        const Decoded d = decode_checked(p, garbled);
        EXPECT_EQ(d.result.status, DecodeStatus::Done);
        EXPECT_TRUE(d.bytes == r.decoded);
        // Garbled and cut short: the garbled fillers must agree too.
        decode_checked(p, std::string_view(garbled).substr(0, garbled.size() / 2));
        p.compressed_size /= 3;
        decode_checked(p, garbled);
    }
}

TEST(Differential, StopAtEveryBlock) {
    for (uint8_t method : {1, 4}) {
        const RandomStream r = method == 4 ? random_fast_stream(5, 60000) : valid_lz_stream(5, 60000);
        const uint32_t size = static_cast<uint32_t>(r.decoded.size());
        for (std::size_t stop = 1; stop <= size / oku::DICTIONARY_SIZE + 1; ++stop) {
            const Decoded d = decode_checked(packed(method, r.stream, size), r.stream, {.stop_after_blocks = stop});
            EXPECT_EQ(d.result.status, stop <= size / oku::DICTIONARY_SIZE ? DecodeStatus::Stopped : DecodeStatus::Done);
        }
    }
}

TEST(Differential, RandomBytes) {
    std::mt19937 rng(2024);
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(1 + rng() % 600, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Streams that begin with a plausible block head reach further.
        if (i % 2) bytes[2] = static_cast<char>(bytes[2] & 0x07);
        const uint8_t method = static_cast<uint8_t>(1 + rng() % 4);
        decode_checked(packed(method, bytes, rng() % 200000), bytes);
        if (HasFailure()) FAIL() << "case " << i;
    }
}

}  // namespace
}  // namespace okutest
