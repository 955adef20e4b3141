// Round trips through the test writer's packers: data packed with methods 1 to 4 (and stored),
// plain and garbled, decodes to itself with every packed byte taken and the archive left at the
// next header. The fast decoders and their references must agree on every run.
#include <gtest/gtest.h>

#include <random>

#include "decode_support.hpp"
#include "writer/pack.hpp"

namespace okutest {
namespace {

using oku::DecodeStatus;
constexpr std::size_t D = oku::DICTIONARY_SIZE;

std::string random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string text(std::size_t n, uint32_t seed) {
    static const char* const WORDS[] = {"the ", "archive ", "member ", "of ", "packed ", "data ", "and ", "a ",
                                        "dictionary ", "block\n", "Huffman ", "code ", "table ", "is ", "read "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += WORDS[rng() % std::size(WORDS)];
    s.resize(n);
    return s;
}

struct DataCase {
    const char* name;
    std::string data;
    PackOptions options;
};

// Pieces of random bytes and copies of earlier pieces from up to 15871 bytes back, so that matches
// of every distance run across every block's end, until n bytes.
std::string repeats(std::size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s = random_bytes(4096, seed);
    while (s.size() < n) {
        const std::size_t piece = 1 + rng() % 700;
        if (rng() % 3 == 0) {
            s += random_bytes(piece, static_cast<uint32_t>(rng()));
        } else {
            const std::size_t back = 1 + rng() % std::min<std::size_t>(s.size(), FAST_WINDOW);
            for (std::size_t i = 0; i < piece; ++i) s.push_back(s[s.size() - back]);
        }
    }
    s.resize(n);
    return s;
}

std::vector<DataCase> data_cases() {
    std::vector<DataCase> cases;
    cases.push_back({"Empty", "", {}});
    cases.push_back({"OneByte", "x", {}});
    cases.push_back({"OneRepeatedByte", std::string(100000, 'a'), {}});
    cases.push_back({"Random", random_bytes(50000, 1), {}});
    cases.push_back({"Text", text(200000, 2), {}});
    cases.push_back({"LongerThanTheDictionary", text(3 * D + 17, 3), {}});
    // The same random bytes twice: matches of the longest length at the window's far end.
    const std::string far = random_bytes(D, 4);
    cases.push_back({"LargestDistanceAndLength", far + far, {}});
    const std::string far4 = random_bytes(FAST_WINDOW, 5);
    cases.push_back({"LargestFastDistance", far4 + far4, {}});
    std::string split = random_bytes(D - 5, 6);
    for (int i = 0; i < 60; ++i) split += "abcdefghij";
    cases.push_back({"MatchSplitByTheDictionaryEnd", split, {}});
    // More blocks than the decoders' window holds, twice over: the history moves to its front.
    cases.push_back({"ManyBlocksThroughTheWindow", repeats(9 * D + 1234, 12), {}});
    PackOptions small_blocks;
    small_blocks.block_symbols = 1000;
    cases.push_back({"SeveralBlocks", text(100000, 7), small_blocks});
    PackOptions big_block;
    big_block.block_symbols = 65536;
    big_block.literals_only = true;
    cases.push_back({"BlockOf65536Symbols", random_bytes(65536 + 10, 8), big_block});
    PackOptions literals;
    literals.literals_only = true;
    cases.push_back({"LiteralsOnly", text(30000, 9), literals});
    PackOptions full_codes;
    full_codes.single_symbol_forms = false;
    cases.push_back({"SingleSymbolsAsFullCodes", std::string(5000, 'z') + "y", full_codes});
    PackOptions short_codes;
    short_codes.max_code_length = 9;
    cases.push_back({"CodesOfAtMost9Bits", random_bytes(20000, 10) + text(20000, 11), short_codes});
    return cases;
}

struct RoundTrip {
    std::string name;
    int method;
    bool garbled;
    std::size_t index;
};

std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> trips;
    const std::vector<DataCase> cases = data_cases();
    for (std::size_t i = 0; i < cases.size(); ++i)
        for (int method = 0; method <= 4; ++method)
            for (bool garbled : {false, true})
                trips.push_back({std::string(cases[i].name) + "Method" + std::to_string(method) + (garbled ? "Garbled" : ""),
                                 method, garbled, i});
    return trips;
}

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, DecodeToTheOriginal) {
    static const std::vector<DataCase> cases = data_cases();
    const RoundTrip& t = GetParam();
    const DataCase& c = cases[t.index];
    std::string stream = pack(c.data, t.method, c.options);
    oku::MemberParams p;
    p.method = static_cast<uint8_t>(t.method);
    p.compressed_size = static_cast<uint32_t>(stream.size());
    p.original_size = static_cast<uint32_t>(c.data.size());
    p.data_position = 1234;
    if (t.garbled) {
        stream = garble(stream, "pass word", 0xC1);
        p.garbled = true;
        p.password = "pass word";
        p.password_modifier = 0xC1;
    }
    const std::string file = stream + "\x60\xEA next header";
    const Decoded d = t.method == 0 ? run_decoder(Decoder::Member, p, file) : decode_checked(p, file);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == c.data) << "decoded " << d.bytes.size() << " of " << c.data.size() << " bytes";
    EXPECT_EQ(d.result.remaining, 0u);
    EXPECT_EQ(d.result.unread, 0u);
    EXPECT_EQ(d.source_read, stream.size());
    // Full blocks of the dictionary's size, then the rest, each full one after its report.
    if (t.method != 0 && !c.data.empty()) {
        std::size_t blocks = 0;
        for (const Event& e : d.events) blocks += e.kind == 'b';
        EXPECT_EQ(blocks, (c.data.size() + D - 1) / D);
    }
    // decode_member dispatches to the same decoder.
    const Decoded m = run_decoder(Decoder::Member, p, file);
    EXPECT_EQ(m.events, d.events);
    EXPECT_TRUE(m.bytes == d.bytes);
}

INSTANTIATE_TEST_SUITE_P(Packers, RoundTrips, ::testing::ValuesIn(round_trips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& param) { return param.param.name; });

// One workspace serves many members of every method in turn.
TEST(RoundTrips, OneWorkspaceForManyMembers) {
    oku::DecodeWorkspace ws;
    for (int i = 0; i < 20; ++i) {
        const int method = i % 5;
        const std::string data = i % 2 ? text(30000 + i * 1000, i) : random_bytes(500 + i * 3000, i);
        const std::string stream = pack(data, method);
        oku::MemberParams p;
        p.method = static_cast<uint8_t>(method);
        p.compressed_size = static_cast<uint32_t>(stream.size());
        p.original_size = static_cast<uint32_t>(data.size());
        const Decoded d = run_decoder(Decoder::Member, p, stream, {}, &ws);
        EXPECT_TRUE(d.bytes == data) << "member " << i;
        EXPECT_EQ(d.result.remaining, 0u);
    }
}

}  // namespace
}  // namespace okutest
