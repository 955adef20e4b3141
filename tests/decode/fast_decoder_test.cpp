// Method 4 on hand-made streams: the shortest and longest codes of each field, the farthest
// position, history before the member's start, original_size 0 and the flush rules.
#include <gtest/gtest.h>

#include "decode_support.hpp"
#include "hand_stream.hpp"

namespace okutest {
namespace {

using oku::DecodeStatus;
constexpr uint32_t D = oku::DICTIONARY_SIZE;

TEST(FastDecoder, LiteralIsAZeroThenEightBits) {
    BitWriter w;
    w.put(0, 1).put(0xC3, 8).put(0, 1).put(0x00, 8).put(0, 1).put(0xFF, 8);
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(4, stream, 3), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.bytes, std::string("\xC3\x00\xFF", 3));
    EXPECT_EQ(d.result.remaining, 0u);
}

TEST(FastDecoder, ShortestAndLongestFields) {
    BitWriter w;
    put_fast_literal(w, 'a');
    put_fast_literal(w, 'b');
    w.put(0b10, 2).put(0, 1);       // length value 1: 3 bytes
    w.put(0b0, 1).put(1, 9);        // position 1: distance 2
    w.ones(7).ones(7);              // length value 254: 256 bytes
    w.put(0b0, 1).put(0, 9);        // position 0: distance 1
    const std::string stream = w.finish();
    std::string want = "ab" "aba";
    want += std::string(256, 'a');
    const Decoded d = decode_checked(packed(4, stream, static_cast<uint32_t>(want.size())), stream);
    EXPECT_EQ(d.bytes, want);
}

TEST(FastDecoder, FarthestPositionAndHistoryBeforeTheStart) {
    BitWriter w;
    put_fast_literal(w, 'q');
    w.put(0b10, 2).put(0, 1);       // 3 bytes
    w.ones(4).put(0x1FFF, 13);      // position 15871: before the start, zeros
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(4, stream, 4), stream);
    EXPECT_EQ(d.bytes, std::string("q\0\0\0", 4));

    BitWriter far;
    std::string want;
    for (uint32_t i = 0; i < 15872; ++i) {
        put_fast_literal(far, static_cast<uint8_t>(i * 13 + (i >> 9)));
        want.push_back(static_cast<char>(i * 13 + (i >> 9)));
    }
    put_fast_match(far, 7, 15871);
    for (int k = 0; k < 7; ++k) want.push_back(want[want.size() - 15872]);
    const std::string s2 = far.finish();
    const Decoded d2 = decode_checked(packed(4, s2, static_cast<uint32_t>(want.size())), s2);
    EXPECT_TRUE(d2.bytes == want);
}

TEST(FastDecoder, OriginalSizeZeroCallsNoBlock) {
    const std::string stream = "\xFF\xFF\xFF";
    const Decoded d = decode_checked(packed(4, stream, 0), stream);
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}}));
    EXPECT_EQ(d.result.remaining, 1u);
}

TEST(FastDecoder, FullBlocksThenTheRest) {
    BitWriter w;
    put_fast_literal(w, 'r');
    for (int i = 0; i < 300; ++i) put_fast_match(w, 256, 0);
    const std::string stream = w.finish();
    const uint32_t size = 1 + 300 * 256;
    const Decoded d = decode_checked(packed(4, stream, size), stream);
    EXPECT_TRUE(d.bytes == std::string(size, 'r'));
    // Each full block's report counts the matches decoded so far, whole.
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', 1 + 104 * 256}, {'b', D}, {'p', 1 + 208 * 256}, {'b', D},
                                             {'b', size - 2 * D}}));
}

// Runs of 0 to 13 literals (one look takes up to six), each ended by a match: every length value
// with the shortest and the longest field of every position prefix, short heads and long ones.
TEST(FastDecoder, EveryMatchAfterEveryRunOfLiterals) {
    constexpr uint32_t POSITIONS[] = {0, 511, 512, 1535, 1536, 3583, 3584, 7679, 7680, 15871};
    BitWriter w;
    std::string want;
    unsigned run = 0;
    uint8_t next_literal = 1;
    for (unsigned length = 3; length <= 256; ++length) {
        for (uint32_t position : POSITIONS) {
            for (unsigned i = 0; i < run; ++i) {
                put_fast_literal(w, next_literal);
                want.push_back(static_cast<char>(next_literal));
                next_literal = static_cast<uint8_t>(next_literal * 7 + 3);
            }
            run = (run + 1) % 14;
            put_fast_match(w, length, position);
            for (unsigned k = 0; k < length; ++k)
                want.push_back(want.size() > position ? want[want.size() - position - 1] : '\0');
        }
    }
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(4, stream, static_cast<uint32_t>(want.size())), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == want);
    EXPECT_EQ(d.result.remaining, 0u);
}

TEST(FastDecoder, StopAtAFullBlock) {
    BitWriter w;
    for (int i = 0; i < 200; ++i) put_fast_match(w, 256, 100);
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(4, stream, 200 * 256), stream, {.stop_after_blocks = 1});
    EXPECT_EQ(d.result.status, DecodeStatus::Stopped);
    EXPECT_EQ(d.bytes.size(), D);
    EXPECT_GT(d.result.remaining, 0u);
}

}  // namespace
}  // namespace okutest
