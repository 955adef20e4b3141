// The member input and the bit reader: bit order, the byte accounting behind remaining, the
// fillers past the end of the file and past compressed_size, garbling of every byte, and reading
// ahead only within the member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/bit_reader.hpp"
#include "decode/garble.hpp"

namespace {

struct Reading {
    std::string file;
    std::size_t at = 0;
    std::size_t calls = 0;
    std::size_t operator()(uint8_t* dst, std::size_t n) {
        ++calls;
        const std::size_t got = std::min(n, file.size() - at);
        std::memcpy(dst, file.data() + at, got);
        at += got;
        return got;
    }
};

struct Reader {
    Reading reading;
    oku::ByteSource source{reading};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(oku::INPUT_BUFFER_SIZE);
    oku::BitReader br;
    Reader(std::string file, uint32_t compressed_size, bool garbled = false, std::string_view password = {},
           uint8_t modifier = 0)
        : reading{std::move(file)} {
        oku::MemberParams p;
        p.compressed_size = compressed_size;
        p.garbled = garbled;
        p.password = password;
        p.password_modifier = modifier;
        br.init(buffer.data(), source, p);
    }
    // The next n bytes of the stream as the decoders see them.
    std::string bytes(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(br.get(8)));
        return s;
    }
};

TEST(BitReader, HandsOutBitsMostSignificantFirst) {
    Reader r(std::string("\xA5\x0F\x80", 3), 3);
    EXPECT_EQ(r.br.get(1), 1u);
    EXPECT_EQ(r.br.get(3), 0b010u);
    EXPECT_EQ(r.br.get(0), 0u);
    EXPECT_EQ(r.br.get(8), 0b01010000u);
    EXPECT_EQ(r.br.get(5), 0b11111u);
    EXPECT_EQ(r.br.get(16), 0u);  // past compressed_size: zeros
}

// After the 16 bits of the start and c bits consumed, ceil((16 + c) / 8) bytes are taken.
TEST(BitReader, RemainingCountsTakenBytesExactly) {
    struct Case {
        uint32_t compressed_size;
        std::vector<unsigned> gets;
        uint32_t remaining;
    };
    const Case cases[] = {
        {10, {}, 8},           {10, {1}, 7},         {10, {8}, 7},        {10, {8, 1}, 6},
        {10, {16, 16, 16}, 2}, {10, {16, 16, 16, 16}, 0}, {10, {16, 16, 16, 16, 16}, 0},
        {1, {}, 0},            {0, {}, 0},           {2, {}, 0},          {3, {1}, 0},
        {40000, {16, 16, 16}, 40000 - 8},
    };
    for (const Case& c : cases) {
        Reader r(std::string(c.compressed_size, 'x'), c.compressed_size);
        for (unsigned n : c.gets) r.br.get(n);
        EXPECT_EQ(r.br.remaining(), c.remaining) << c.compressed_size << " bytes, " << c.gets.size() << " gets";
    }
}

TEST(BitReader, RemainingStaysExactAcrossBufferRefills) {
    const uint32_t size = 3 * oku::INPUT_BUFFER_SIZE + 17;
    Reader r(std::string(size, 'y'), size);
    uint64_t consumed = 0;
    unsigned n = 1;
    while (consumed < uint64_t{size} * 8) {
        r.br.get(n);
        consumed += n;
        const uint64_t taken = (16 + consumed + 7) / 8;
        ASSERT_EQ(r.br.remaining(), taken >= size ? 0u : size - taken) << consumed;
        n = n % 16 + 1;
    }
}

TEST(BitReader, FileEndReadsAs0xFFThenZerosPastTheMember) {
    // compressed_size 6, but the file holds only 2 bytes.
    Reader r(std::string("\x12\x34", 2), 6);
    EXPECT_EQ(r.bytes(8), std::string("\x12\x34\xFF\xFF\xFF\xFF\x00\x00", 8));
    EXPECT_EQ(r.br.stream.unread(), 4u);
    EXPECT_EQ(r.br.stream.delivered, 2u);
}

TEST(BitReader, NeverReadsPastCompressedSize) {
    Reader r(std::string("ABCDEFGH", 8), 5);
    EXPECT_EQ(r.bytes(7), std::string("ABCDE\0\0", 7));
    EXPECT_EQ(r.reading.at, 5u);
    EXPECT_EQ(r.br.stream.unread(), 0u);
}

TEST(BitReader, EmptyMemberGivesZeroBits) {
    Reader r("", 0);
    EXPECT_EQ(r.br.get(16), 0u);
    EXPECT_EQ(r.reading.calls, 0u);
    EXPECT_EQ(r.br.remaining(), 0u);
}

// Every byte of the stream, the 0xFF and 0 fillers included, passes the garble step; the key
// is password character + modifier, repeating with the password's length.
TEST(BitReader, GarblesEveryByteFillersIncluded) {
    const std::string password = "abc";
    const uint8_t modifier = 0x90;
    Reader r(std::string("\x01\x02\x03\x04", 4), 6, true, password, modifier);
    const std::string got = r.bytes(9);
    const uint8_t plain[9] = {1, 2, 3, 4, 0xFF, 0xFF, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        const uint8_t key = static_cast<uint8_t>(modifier + password[i % 3]);
        EXPECT_EQ(static_cast<uint8_t>(got[i]), plain[i] ^ key) << "byte " << i;
    }
}

// The zeros past compressed_size come a piece at a time: across many pieces, whatever bits are
// taken at once, the stream goes on without a gap, its key stream too.
TEST(BitReader, ZerosPastTheMemberGoOnAcrossRefills) {
    const std::string password = "abcde";
    const uint8_t modifier = 0x11;
    const std::size_t data = oku::INPUT_BUFFER_SIZE - 3;
    Reader r(std::string(data, 'x'), static_cast<uint32_t>(data), true, password, modifier);
    const std::size_t total = data + 20 * oku::ZERO_FILL_PIECE + 5;
    std::string want(total, '\0');
    for (std::size_t i = 0; i < total; ++i)
        want[i] = static_cast<char>((i < data ? 'x' : 0) ^ static_cast<uint8_t>(modifier + password[i % 5]));
    uint64_t bit = 0;
    for (unsigned n = 1; bit + n <= total * 8; n = n % 16 + 1) {
        uint32_t expect = 0;
        for (unsigned k = 0; k < n; ++k, ++bit)
            expect = expect << 1 | ((static_cast<uint8_t>(want[bit / 8]) >> (7 - bit % 8)) & 1);
        ASSERT_EQ(r.br.get(n), expect) << "bit " << bit;
    }
    EXPECT_EQ(r.br.remaining(), 0u);
}

TEST(BitReader, GarbledEmptyMemberStartsWithTwoGarbledZeros) {
    Reader r("", 0, true, "pw", 1);
    EXPECT_EQ(r.br.get(16), static_cast<uint32_t>(('p' + 1) << 8 | ('w' + 1)));
}

TEST(Garble, PasswordEndsAtItsFirstNulAndAnEmptyOneIsTheModifierAlone) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    oku::GarbleState g = oku::make_garble(true, 2, std::string_view("ab\0c", 4));
    oku::garble_decrypt(g, bytes, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{'a' + 2, 'b' + 2, 'a' + 2, 'b' + 2}));
    uint8_t more[3] = {1, 1, 1};
    oku::GarbleState empty = oku::make_garble(true, 7, "");
    oku::garble_decrypt(empty, more, 3);
    EXPECT_EQ(std::vector<uint8_t>(more, more + 3), (std::vector<uint8_t>{6, 6, 6}));
    oku::GarbleState off = oku::make_garble(false, 7, "x");
    oku::garble_decrypt(off, more, 3);
    EXPECT_EQ(more[0], 6);
}

}  // namespace
