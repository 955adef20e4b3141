// Methods 1 to 3 on hand-made streams: literals and matches, single-symbol codes, block sizes,
// matches across the dictionary's end, the end rules, and every broken table the decoder refuses.
// Each stream is decoded by the fast decoder and by the reference, which must agree in full.
#include <gtest/gtest.h>

#include "decode_support.hpp"
#include "hand_stream.hpp"

namespace okutest {
namespace {

using oku::DecodeStatus;

constexpr uint32_t D = oku::DICTIONARY_SIZE;

TEST(LzHuffman, LiteralsAndMatches) {
    const HandBlock b = HandBlock::all_symbols(9);
    BitWriter w;
    put_block_head(w, b);
    for (char c : std::string("abcd")) put_literal(w, b, static_cast<uint8_t>(c));
    put_match(w, b, 6, 3);   // "abcdab" from 4 back: abcdab
    put_match(w, b, 3, 0);   // distance 1: bbb
    put_literal(w, b, 'Z');
    put_match(w, b, 256, 1);  // distance 2, longest length
    put_literal(w, b, 0xFF);
    put_literal(w, b, 0);
    const std::string stream = w.finish();
    std::string want = "abcdabcdab" "bbb" "Z";
    for (int i = 0; i < 256; ++i) want.push_back(want[want.size() - 2]);
    want += std::string("\xFF\x00", 2);
    const Decoded d = decode_checked(packed(1, stream, static_cast<uint32_t>(want.size())), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == want);
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'b', static_cast<uint32_t>(want.size())}}));
    EXPECT_EQ(d.result.remaining, 0u);
    EXPECT_EQ(d.result.unread, 0u);
}

// Matches at every position symbol, the extra bits included, up to the farthest position.
TEST(LzHuffman, PositionsOfEveryWidth) {
    const HandBlock b = HandBlock::all_symbols(0);
    std::string want;
    BitWriter w;
    put_block_head(w, b);
    // D distinct-ish bytes of history first.
    for (uint32_t i = 0; i < D; ++i) {
        const uint8_t c = static_cast<uint8_t>((i * 131) ^ (i >> 8));
        put_literal(w, b, c);
        want.push_back(static_cast<char>(c));
    }
    for (uint32_t position : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 100u, 1000u, 4095u, 4096u, 16383u, 16384u, 26000u, D - 1}) {
        put_match(w, b, 5, position);
        for (int k = 0; k < 5; ++k) want.push_back(want[want.size() - position - 1]);
    }
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(2, stream, static_cast<uint32_t>(want.size())), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == want);
}

// A block of one literal symbol takes no bits per symbol; a one-symbol position code still
// reads its extra bits.
TEST(LzHuffman, SingleSymbolCodesTakeNoBits) {
    HandBlock b = HandBlock::all_symbols(5);
    b.c_single = 'Q';
    BitWriter w;
    put_block_head(w, b);
    HandBlock m = HandBlock::all_symbols(2);
    m.p_single = 3;  // positions 4 to 7: two extra bits
    put_block_head(w, m);
    put_match(w, m, 4, 6);  // symbol 3, extra bits 10
    put_literal(w, m, '!');
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, 10), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.bytes, std::string("QQQQQ\0\0QQ!", 10));
}

// Lengths 5 and 6 on short codes (1 and 6 bits) and the literals 'a' and 'b' on the longest (16
// bits), other literals between: the decoder looks most lengths up together with their position
// code, and a turn can meet two 16-bit literals before a length, its position code and 14 extra
// bits.
HandBlock short_lengths_block() {
    HandBlock b = HandBlock::all_symbols(0);
    b.c_len.assign(510, 0);
    b.c_len[5 + 253] = 1;
    b.c_len[6 + 253] = 6;
    unsigned len = 2;
    for (char c : std::string("cdefhijklmnop")) {
        if (len == 6) ++len;
        b.c_len[static_cast<uint8_t>(c)] = static_cast<uint8_t>(len++);
    }
    b.c_len['a'] = b.c_len['b'] = 16;
    return b;
}

struct JoinedCase {
    const char* name;
    int position_single;  // the position code's single symbol, or -1 for all_symbols' code
    std::vector<uint32_t> positions;
};

class LengthsWithPositions : public ::testing::TestWithParam<JoinedCase> {};

// Every position after every few literals, so that each match falls on every place of a turn.
TEST_P(LengthsWithPositions, DecodeAsTheReference) {
    HandBlock b = short_lengths_block();
    b.p_single = GetParam().position_single;
    BitWriter w;
    put_block_head(w, b);
    uint32_t size = 0;
    for (const std::string before : {"", "a", "ab", "ba", "c", "aab", "pab", "abp"}) {
        for (uint32_t position : GetParam().positions) {
            for (unsigned length : {5u, 6u}) {
                for (char c : before) put_literal(w, b, static_cast<uint8_t>(c));
                put_match(w, b, length, position);
                size += static_cast<uint32_t>(before.size()) + length;
            }
        }
    }
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, size), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.bytes.size(), size);
    EXPECT_EQ(d.result.remaining, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ShortCodes, LengthsWithPositions,
    ::testing::Values(JoinedCase{"EveryWidth", -1, {0, 1, 2, 3, 5, 100, 1000, 4095, 4096, 16383, 16384, D - 1}},
                      JoinedCase{"SinglePositionSymbol", 3, {4, 5, 6, 7}},
                      JoinedCase{"SinglePositionZero", 0, {0}}),
    [](const ::testing::TestParamInfo<JoinedCase>& c) { return std::string(c.param.name); });

// A position beyond the dictionary, looked up with its length: refused as at any other place.
TEST(LzHuffman, JoinedPositionBeyondTheDictionaryIsABadTable) {
    const HandBlock b = short_lengths_block();
    for (const std::string before : {"", "ab", "aab"}) {
        BitWriter w;
        put_block_head(w, b);
        for (int i = 0; i < 300; ++i) put_literal(w, b, 'c');
        for (char c : before) put_literal(w, b, static_cast<uint8_t>(c));
        put_match(w, b, 6, D);
        const std::string stream = w.finish() + std::string(8, '\0');
        const Decoded d = decode_checked(packed(1, stream, 1000), stream);
        EXPECT_EQ(d.result.status, DecodeStatus::BadTable) << before;
        EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}})) << before;
    }
}

TEST(LzHuffman, BlockSizeZeroMeans65536Symbols) {
    HandBlock x = HandBlock::all_symbols(0);
    x.c_single = 'x';
    HandBlock y = HandBlock::all_symbols(1);
    y.c_single = 'y';
    BitWriter w;
    put_block_head(w, x);
    put_block_head(w, y);
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, 65537), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == std::string(65536, 'x') + "y");
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', D}, {'b', D}, {'p', 2 * D}, {'b', D}, {'b', 65537 - 2 * D}}));
}

// A match that runs over the dictionary's end is split by the flush; the progress report before
// the full block counts the whole match.
TEST(LzHuffman, MatchAcrossTheDictionaryEnd) {
    HandBlock fill = HandBlock::all_symbols(D - 4);
    fill.c_single = 'f';
    const HandBlock b = HandBlock::all_symbols(3);
    BitWriter w;
    put_block_head(w, fill);
    put_block_head(w, b);
    put_literal(w, b, 'a');
    put_literal(w, b, 'b');
    put_match(w, b, 10, 1);  // "ab" repeated: 2 bytes before the end, 8 after
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(3, stream, D + 8), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == std::string(D - 4, 'f') + "ab" + "ababababab");
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', D + 8}, {'b', D}, {'b', 8}}));
}

// The last match is written in full even past original_size, and decoding then ends.
TEST(LzHuffman, LastMatchRunsPastOriginalSize) {
    const HandBlock b = HandBlock::all_symbols(3);
    BitWriter w;
    put_block_head(w, b);
    put_literal(w, b, 'k');
    put_match(w, b, 20, 0);
    for (int i = 0; i < 5; ++i) put_literal(w, b, 'n');
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, 5), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.bytes, std::string(21, 'k'));
    EXPECT_GT(d.result.remaining, 0u);  // the literals after it were not taken
}

TEST(LzHuffman, OriginalSizeZeroDecodesNothing) {
    const std::string stream = "\x12\x34\x56\x78\x9A";
    const Decoded d = decode_checked(packed(1, stream, 0), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}}));
    EXPECT_EQ(d.result.remaining, 3u);  // the start took two bytes
}

// A damaged match reaching before the member's first byte reads zeros, in every member, whatever
// an earlier member left in the same workspace.
TEST(LzHuffman, HistoryBeforeTheMemberIsZeros) {
    const HandBlock b = HandBlock::all_symbols(2);
    BitWriter first;
    put_block_head(first, b);
    put_literal(first, b, 'A');
    put_match(first, b, 200, 0);
    BitWriter second;
    put_block_head(second, b);
    put_literal(second, b, 'B');
    put_match(second, b, 4, 20000);
    oku::DecodeWorkspace ws;
    const std::string s1 = first.finish(), s2 = second.finish();
    const Decoded d1 = run_decoder(Decoder::LzHuffman, packed(1, s1, 201), s1, {}, &ws);
    const Decoded d2 = run_decoder(Decoder::LzHuffman, packed(1, s2, 5), s2, {}, &ws);
    EXPECT_EQ(d1.bytes, std::string(201, 'A'));
    EXPECT_EQ(d2.bytes, std::string("B\0\0\0\0", 5));
    decode_checked(packed(1, s2, 5), s2);
}

// A broken table in the second block: the first full dictionary has gone out, the unfinished
// block does not.
TEST(LzHuffman, BadTableInASecondBlockKeepsTheUnfinishedBlock) {
    HandBlock fill = HandBlock::all_symbols(D + 100);
    fill.c_single = 'z';
    HandBlock bad = HandBlock::all_symbols(1);
    bad.p_len = {1, 1, 1, 1};  // over-full
    BitWriter w;
    put_block_head(w, fill);
    put_block_head(w, bad);
    const std::string stream = w.finish() + std::string(4, '\0');
    const Decoded d = decode_checked(packed(1, stream, D + 500), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::BadTable);
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', D}, {'b', D}}));
}

// Broken tables and values, each refused as BadTable before anything is handed on.
struct BadCase {
    const char* name;
    std::function<void(BitWriter&)> write;
};

// The head of a block up to the code given, with good codes before it.
void good_t(BitWriter& w) {
    w.put(10, 16);
    put_pt_lengths(w, HandBlock::all_symbols(0).t_len, -1, true);
}
void good_t_and_c(BitWriter& w) {
    good_t(w);
    put_c_lengths(w, HandBlock::all_symbols(0));
}

class BrokenStreams : public ::testing::TestWithParam<BadCase> {};

TEST_P(BrokenStreams, AreRefusedAsBadTable) {
    BitWriter w;
    GetParam().write(w);
    const std::string stream = w.finish() + std::string(64, '\0');
    for (uint8_t method : {1, 2, 3}) {
        const Decoded d = decode_checked(packed(method, stream, 1000), stream);
        EXPECT_EQ(d.result.status, DecodeStatus::BadTable);
        EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mends, BrokenStreams,
    ::testing::Values(
        // Four codes of length 1: in 16 bits the code space sum wraps to 0 and would pass.
        BadCase{"FourCodesOfLengthOne",
                [](BitWriter& w) {
                    good_t_and_c(w);
                    w.put(4, 5);
                    for (int i = 0; i < 4; ++i) put_pt_length(w, 1);
                }},
        BadCase{"IncompleteCode",
                [](BitWriter& w) {
                    w.put(10, 16).put(2, 5);
                    put_pt_length(w, 1);
                    put_pt_length(w, 2);
                }},
        BadCase{"OverfullLiteralCode",
                [](BitWriter& w) {
                    HandBlock b = HandBlock::all_symbols(0);
                    b.c_len[2] = 8;
                    good_t(w);
                    put_c_lengths(w, b);
                }},
        BadCase{"AllLengthsZero",
                [](BitWriter& w) {
                    w.put(10, 16).put(2, 5);
                    put_pt_length(w, 0);
                    put_pt_length(w, 0);
                }},
        BadCase{"CodeLengthAbove16",
                [](BitWriter& w) {
                    w.put(10, 16).put(1, 5);
                    put_pt_length(w, 17);
                }},
        BadCase{"CodeLengthOf20",
                [](BitWriter& w) { w.put(10, 16).put(1, 5).put(7, 3).ones(13); }},
        BadCase{"CodeLengthCountAboveAlphabet", [](BitWriter& w) { w.put(10, 16).put(20, 5); }},
        BadCase{"PositionCountAboveAlphabet",
                [](BitWriter& w) {
                    good_t_and_c(w);
                    w.put(18, 5);
                }},
        BadCase{"LiteralCountAboveAlphabet",
                [](BitWriter& w) {
                    good_t(w);
                    w.put(511, 9);
                }},
        BadCase{"SingleCodeLengthSymbolOutside", [](BitWriter& w) { w.put(10, 16).put(0, 5).put(19, 5); }},
        BadCase{"SingleLiteralSymbolOutside",
                [](BitWriter& w) {
                    good_t(w);
                    w.put(0, 9).put(510, 9);
                }},
        BadCase{"SinglePositionSymbolOutside",
                [](BitWriter& w) {
                    good_t_and_c(w);
                    w.put(0, 5).put(17, 5);
                }},
        BadCase{"ZeroRunPastTheTable",
                [](BitWriter& w) {
                    const HandBlock b = HandBlock::all_symbols(0);
                    good_t(w);
                    w.put(510, 9);
                    put_symbol(w, b.t_len, canonical_codes(b.t_len), -1, 2);
                    w.put(491, 9);  // 511 zero lengths
                }},
        BadCase{"PositionBeyondTheDictionary",
                [](BitWriter& w) {
                    const HandBlock b = HandBlock::all_symbols(0);
                    put_block_head(w, b);
                    put_literal(w, b, 'a');
                    put_match(w, b, 3, D);
                }},
        BadCase{"LargestPosition",
                [](BitWriter& w) {
                    const HandBlock b = HandBlock::all_symbols(0);
                    put_block_head(w, b);
                    put_match(w, b, 3, 65535);
                }}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return std::string(param.param.name); });

// The last position inside the dictionary, a long zero run up to the last symbol and a 1-bit
// code for it are good.
TEST(LzHuffman, EdgesThatAreGood) {
    HandBlock b = HandBlock::all_symbols(2);
    b.c_len.assign(510, 0);
    for (int s = 0; s < 256; ++s) b.c_len[s] = 9;
    b.c_len[509] = 1;  // literals of 9 bits and the longest length with 1 bit
    BitWriter w;
    put_block_head(w, b);
    put_literal(w, b, 'e');
    put_match(w, b, 256, D - 1);
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, 257), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_EQ(d.bytes, "e" + std::string(256, '\0'));
}

}  // namespace
}  // namespace okutest
