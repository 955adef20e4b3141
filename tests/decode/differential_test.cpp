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

// Members of several blocks damaged after the first: a broken table or the data running out can
// come in any block, and the flat output must end where the window's decoding ends, with the same
// blocks counted.
TEST(Differential, LongMembersDamagedInLaterBlocks) {
    for (uint8_t method : {1, 4}) {
        const RandomStream r = method == 4 ? random_fast_stream(13, 140000) : valid_lz_stream(13, 140000);
        const uint32_t size = static_cast<uint32_t>(r.decoded.size());
        const std::size_t bits = r.stream.size() * 8;
        for (std::size_t i = 1; i < 40; ++i) {
            const std::size_t bit = bits / 8 + (bits - bits / 8) * i / 40;
            std::string damaged = r.stream;
            damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (0x80 >> (bit % 8)));
            decode_checked(packed(method, damaged, size), damaged);
            const std::string_view head(r.stream.data(), bit / 8);
            decode_checked(packed(method, r.stream, size), head);
            decode_checked(packed(method, head, size), head);
            if (HasFailure()) FAIL() << "method " << int{method} << ", damage at bit " << bit;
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

namespace okutest {
namespace {

// Matches at the edges of the window's two block slots: a source that runs from the end of the
// other slot into this one (a match early in the second block), and matches that run past the end
// of the second and third blocks. Both methods, checked against the model and the reference.
TEST(Differential, MatchesAtTheEdgesOfTheWindowSlots) {
    constexpr uint32_t D = oku::DICTIONARY_SIZE;
    struct Edge {
        uint32_t at;  // bytes before the match
        unsigned length;
        uint32_t position;
    };
    const Edge edges[] = {{D + 5, 20, 9},       {D + 5, 256, 200},   {D + 1, 40, D - 1}, {2 * D - 3, 10, 1},
                          {2 * D - 100, 256, 5000}, {3 * D - 3, 10, 1}, {3 * D - 200, 256, D - 1}};
    for (const Edge& edge : edges) {
        for (uint8_t method : {1, 4}) {
            std::string want;
            BitWriter w;
            // Blocks of 60000 symbols, the last one holding the match and the literal after it.
            constexpr uint32_t BLOCK = 60000;
            HandBlock b = HandBlock::all_symbols(std::min(BLOCK, edge.at + 2));
            if (method == 1) put_block_head(w, b);
            for (uint32_t i = 0; i < edge.at; ++i) {
                const uint8_t byte = static_cast<uint8_t>(i * 29 + (i >> 7));
                if (method == 1 && i > 0 && i % BLOCK == 0) {
                    b = HandBlock::all_symbols(std::min(BLOCK, edge.at + 2 - i));
                    put_block_head(w, b);
                }
                if (method == 1) {
                    put_literal(w, b, byte);
                } else {
                    put_fast_literal(w, byte);
                }
                want.push_back(static_cast<char>(byte));
            }
            const uint32_t position = method == 4 ? std::min(edge.position, oku::FAST_MAX_POSITION) : edge.position;
            if (method == 1) {
                put_match(w, b, edge.length, position);
                put_literal(w, b, '!');
            } else {
                put_fast_match(w, edge.length, position);
                put_fast_literal(w, '!');
            }
            append_match(want, position, edge.length);
            want.push_back('!');
            const std::string stream = w.finish();
            const Decoded d = decode_checked(packed(method, stream, static_cast<uint32_t>(want.size())), stream);
            EXPECT_EQ(d.result.status, DecodeStatus::Done);
            EXPECT_TRUE(d.bytes == want) << "method " << int{method} << ", match after " << edge.at << " bytes";
        }
    }
}

}  // namespace
}  // namespace okutest
