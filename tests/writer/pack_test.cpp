// Tests of the packers: streams of small inputs compared bit for bit with streams written out by
// hand from the layouts in pack.hpp; the LZ77 parse replayed against its input; whole streams
// walked by a plain bit-at-a-time reader kept here (it decodes canonical codes by counting codes
// per length, not by the encoder's tables) that checks every rule of the layout on the way: counts
// inside their alphabets, Kraft sums exactly 1, codes of at most 16 bits, block sizes, matches
// inside the window and the member, no bytes beyond the last bit; and the garbling key stream.
#include "writer/pack.hpp"
#include "writer/test_bytes.hpp"
#include "writer/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace okutest {
namespace {

// Bytes of a bit string written most significant bit first; blanks are for reading only; the last
// byte is padded with 0 bits.
std::string bits_to_bytes(std::string_view bits) {
    std::string out;
    unsigned acc = 0, count = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        if (c != '0' && c != '1') throw std::invalid_argument("bit string");
        acc = acc << 1 | static_cast<unsigned>(c - '0');
        if (++count == 8) {
            out.push_back(static_cast<char>(acc));
            acc = count = 0;
        }
    }
    if (count > 0) out.push_back(static_cast<char>(acc << (8 - count)));
    return out;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// ---- Streams written by hand --------------------------------------------------------------------

struct HandCase {
    const char* name;
    int method;
    std::string data;                   // packed with pack(), unless steps are given
    std::vector<LzStep> steps;          // packed with encode_steps()
    PackOptions options;
    const char* bits;
};

PackOptions literals_only() {
    PackOptions o;
    o.literals_only = true;
    return o;
}
PackOptions no_single_forms() {
    PackOptions o;
    o.single_symbol_forms = false;
    return o;
}

const HandCase HAND_CASES[] = {
    {.name = "OneByte", .method = 1, .data = "A", .steps = {}, .options = {},
     .bits =
     "0000000000000001"                 // 1 symbol
     " 00000 00000"                     // code-length code: count 0, symbol 0 (unused)
     " 000000000 001000001"             // literal/length code: count 0, the only symbol 'A'
     " 00000 00000"},                   // position code: count 0, symbol 0 (unused); 'A' takes no bits
    {.name = "OneByteFullCodes", .method = 1, .data = "A", .steps = {}, .options = no_single_forms(),
     .bits =
     "0000000000000001"
     " 00100 000 000 001 00 001"        // code-length code: 4 lengths 0 0 1 (no zeros follow) 1
     " 001000010"                       // 66 literal/length lengths:
     " 1 0 000101100 1"                 //   1 (symbol 0), 64 zeros (2 + 44), 1 (symbol 'A')
     " 00010 001 001"                   // position code: symbols 0 and 1, one bit each
     " 1"},                             // 'A'
    {.name = "RunOfOneByteLiteralsOnly", .method = 1, .data = "aaa", .steps = {}, .options = literals_only(),
     .bits = "0000000000000011 00000 00000 000000000 001100001 00000 00000"},
    {.name = "RunOfOneByteIsOneMatchAtPosition0", .method = 1, .data = "aaaaaaaaaa", .steps = {}, .options = {},
     .bits =
     "0000000000000010"                 // 2 symbols: 'a', a match of 9
     " 00100 000 000 001 00 001"        // code-length code: symbols 2 and 3, one bit each
     " 100000111"                       // 263 lengths:
     " 0 001001101 1 0 010010000 1"     //   97 zeros, 1 ('a'), 164 zeros, 1 (262: length 9)
     " 00000 00000"                     // position code: only symbol 0
     " 0 1"},                           // 'a', length 9; position 0 takes no bits
    {.name = "TextWithOneMatch", .method = 1, .data = "abcabc", .steps = {}, .options = {},
     .bits =
     "0000000000000100"                 // 4 symbols: 'a' 'b' 'c', a match of 3
     " 00101 000 000 001 01 001"        // code-length code: 5 lengths 0 0 1, one more zero, 1
     " 100000001"                       // 257 lengths:
     " 0 001001101 1 1 1 0 010001000 1" //   97 zeros, 2 2 2, 156 zeros, 2 (256: length 3)
     " 00000 00010"                     // position code: only symbol 2 (positions 2 to 3)
     " 00 01 10 11 0"},                 // 'a' 'b' 'c', length 3, position 2 = 2 + bit 0
    {.name = "LargestDistance", .method = 1, .data = "", .steps = {literal_step('x'), match_step(3, HUFFMAN_WINDOW)},
     .options = {},
     .bits =
     "0000000000000010"
     " 00100 000 000 001 00 001"
     " 100000001"                       // 257 lengths:
     " 0 001100100 1 0 001110011 1"     //   120 zeros, 1 ('x'), 135 zeros, 1 (256: length 3)
     " 00000 01111"                     // position code: only symbol 15 (16384 to 32767)
     " 0 1 10011111111111"},            // 'x', length 3, position 26623 = 16384 + 10239
    {.name = "FastLiteral", .method = 4, .data = "A", .steps = {}, .options = {}, .bits = "0 01000001"},
    {.name = "FastShortestMatch", .method = 4, .data = "aaaa", .steps = {}, .options = {},
     .bits =
     "0 01100001"                       // 'a'
     " 10 0"                            // length value 1: length 3
     " 0 000000000"},                   // position 0
    {.name = "FastLongestMatch", .method = 4, .data = std::string(257, 'a'), .steps = {}, .options = {},
     .bits = "0 01100001 1111111 1111111 0 000000000"},  // length value 127 + 127 = 254: length 256
    {.name = "FastPositionPrefixes", .method = 4, .data = "",
     .steps = {literal_step('x'), match_step(3, 512), match_step(4, 513), match_step(3, 7680),
               match_step(3, FAST_WINDOW)},
     .options = {},
     .bits =
     "0 01111000"
     " 10 0 0 111111111"                // length 3, position 511: prefix 0, 9 bits
     " 10 1 10 0000000000"              // length 4, position 512: prefix 10, 10 bits
     " 10 0 1110 111111111111"          // position 7679: prefix 1110, 12 bits of 4095
     " 10 0 1111 1111111111111"},       // position 15871: prefix 1111, 13 bits of 8191
};

class HandWritten : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandWritten, PacksToTheBitsWrittenByHand) {
    const HandCase& c = GetParam();
    const std::string packed = c.steps.empty() ? pack(c.data, c.method, c.options)
                                               : encode_steps(c.steps, c.method, c.options);
    EXPECT_EQ(hex(packed), hex(bits_to_bytes(c.bits)));
}

INSTANTIATE_TEST_SUITE_P(Streams, HandWritten, ::testing::ValuesIn(HAND_CASES),
                         [](const ::testing::TestParamInfo<HandCase>& p) { return std::string(p.param.name); });

TEST(HandWritten, EveryByteOnceIsSentThroughASingleSymbolCodeLengthCode) {
    // 256 literals of length 8: every length goes out as code-length symbol 10, the only one, so
    // the lengths take no bits; with all codes 8 bits long, each byte is its own code.
    std::string data, bits =
        "0000000100000000"               // 256 symbols
        " 00000 01010"                   // code-length code: only symbol 10 (length 8)
        " 100000000"                     // 256 lengths, no bits each
        " 00000 00000";                  // position code: only symbol 0
    for (int b = 0; b < 256; ++b) {
        data.push_back(static_cast<char>(b));
        bits.push_back(' ');
        for (int k = 7; k >= 0; --k) bits.push_back(((b >> k) & 1) ? '1' : '0');
    }
    PackReport report;
    const std::string packed = encode_steps(lz_parse(data, 1, literals_only()), 1, literals_only(), &report);
    EXPECT_EQ(hex(packed), hex(bits_to_bytes(bits)));
    ASSERT_EQ(report.blocks.size(), 1u);
    EXPECT_EQ(report.blocks[0].single_length_code, 10);
}

TEST(HandWritten, MethodsOneToThreeShareTheirStream) {
    for (int method : {2, 3}) EXPECT_EQ(pack("abcabcabc xyz abc", method), pack("abcabcabc xyz abc", 1));
}

TEST(HandWritten, EmptyDataPacksToNoBytes) {
    for (int method : {1, 2, 3, 4}) EXPECT_EQ(pack("", method), "") << method;
}

// ---- A plain reader of both streams -----------------------------------------------------------

struct BitReader {
    std::string_view bytes;
    std::size_t position = 0;  // bits taken
    unsigned bit() {
        const std::size_t at = position / 8;
        const unsigned b = at < bytes.size() ? (static_cast<unsigned char>(bytes[at]) >> (7 - position % 8)) & 1 : 0;
        ++position;
        return b;
    }
    std::uint32_t bits(unsigned n) {
        std::uint32_t v = 0;
        while (n-- > 0) v = v << 1 | bit();
        return v;
    }
};

// A code as read: its lengths, or the single symbol; `prepare` sorts its symbols for decoding.
struct ReadCode {
    std::vector<std::uint8_t> lengths;
    int single = -1;
    std::array<std::uint32_t, LONGEST_CODE + 1> count{};  // codes of each length
    std::vector<int> sorted;                              // symbols in order of length, then symbol

    void prepare() {
        for (unsigned len = 1; len <= LONGEST_CODE; ++len)
            for (std::size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) {
                    sorted.push_back(static_cast<int>(s));
                    ++count[len];
                }
    }
};

// Every full code must fill the 16-bit code space exactly, with no code longer than 16 bits.
void check_full_code(const ReadCode& code, const char* what) {
    std::uint64_t space = 0;
    for (std::uint8_t len : code.lengths) {
        ASSERT_LE(len, LONGEST_CODE) << what;
        if (len) space += std::uint64_t{1} << (LONGEST_CODE - len);
    }
    ASSERT_EQ(space, std::uint64_t{1} << LONGEST_CODE) << what << ": the code does not fill its space";
}

// Decodes one symbol by walking the canonical code one bit at a time: for each length, the codes
// of that length are the next `count` values after the codes of shorter lengths.
int read_symbol(BitReader& in, const ReadCode& code) {
    if (code.single >= 0) return code.single;
    std::uint32_t value = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= LONGEST_CODE; ++len) {
        value |= in.bit();
        if (value - first < code.count[len]) return code.sorted[index + value - first];
        index += code.count[len];
        first = (first + code.count[len]) << 1;
        value <<= 1;
    }
    ADD_FAILURE() << "no symbol for the bits read";
    return -1;
}

// Lengths of the code-length code (special 3) or of the position code (special 0: none).
ReadCode read_short_code(BitReader& in, std::size_t symbols, std::size_t special, const char* what) {
    ReadCode code;
    code.lengths.assign(symbols, 0);
    const std::size_t n = in.bits(5);
    if (n == 0) {
        code.single = static_cast<int>(in.bits(5));
        EXPECT_LT(static_cast<std::size_t>(code.single), symbols) << what;
        return code;
    }
    EXPECT_LE(n, symbols) << what;
    std::size_t i = 0;
    while (i < n && i < symbols) {
        unsigned len = in.bits(3);
        if (len == 7)
            while (in.bit()) ++len;
        code.lengths[i++] = static_cast<std::uint8_t>(len);
        if (i == special) {
            const std::size_t zeros = in.bits(2);
            EXPECT_LE(i + zeros, n) << what << ": zero lengths past the count";
            i += zeros;
        }
    }
    EXPECT_NE(code.lengths[n - 1], 0) << what << ": the count includes trailing zero lengths";
    check_full_code(code, what);
    code.prepare();
    return code;
}

ReadCode read_literal_code(BitReader& in, const ReadCode& length_code) {
    ReadCode code;
    code.lengths.assign(LITERAL_SYMBOLS, 0);
    const std::size_t n = in.bits(9);
    if (n == 0) {
        code.single = static_cast<int>(in.bits(9));
        EXPECT_LT(static_cast<std::size_t>(code.single), LITERAL_SYMBOLS);
        return code;
    }
    EXPECT_LE(n, LITERAL_SYMBOLS);
    std::size_t i = 0;
    while (i < n && i < LITERAL_SYMBOLS) {
        const int c = read_symbol(in, length_code);
        if (c < 0) return code;
        std::size_t zeros = 0;
        if (c == 0) zeros = 1;
        else if (c == 1) zeros = in.bits(4) + 3;
        else if (c == 2) zeros = in.bits(9) + 20;
        else code.lengths[i++] = static_cast<std::uint8_t>(c - 2);
        EXPECT_LE(i + zeros, n) << "zero lengths past the count";
        i += zeros;
    }
    EXPECT_NE(code.lengths[n - 1], 0) << "the count includes trailing zero lengths";
    check_full_code(code, "literal/length code");
    code.prepare();
    return code;
}

struct Walk {
    std::string data;
    std::vector<std::size_t> block_sizes;   // methods 1-3
    std::size_t longest_distance = 0;
    std::size_t bits = 0;                   // bits taken
};

void check_end(const std::string& packed, const Walk& w) {
    EXPECT_EQ(packed.size(), (w.bits + 7) / 8) << "bytes after the last bit";
    if (w.bits % 8 != 0 && !packed.empty()) {
        EXPECT_EQ(static_cast<unsigned char>(packed.back()) & ((1u << (8 - w.bits % 8)) - 1), 0u) << "padding bits";
    }
}

// Copies a match byte after byte (it may overlap its own output).
void copy_match(Walk& w, std::size_t length, std::size_t distance, std::size_t window) {
    ASSERT_GE(distance, 1u);
    ASSERT_LE(distance, window) << "match beyond the window";
    ASSERT_LE(distance, w.data.size()) << "match before the member's first byte";
    w.longest_distance = std::max(w.longest_distance, distance);
    for (std::size_t k = 0; k < length; ++k) w.data.push_back(w.data[w.data.size() - distance]);
}

Walk walk_huffman(const std::string& packed, std::size_t original_size) {
    Walk w;
    BitReader in{packed};
    std::size_t block_remaining = 0;
    ReadCode literal_code, position_code;
    while (w.data.size() < original_size && !::testing::Test::HasFatalFailure()) {
        if (block_remaining == 0) {
            block_remaining = in.bits(16);
            if (block_remaining == 0) block_remaining = BLOCK_SYMBOLS_MAX;
            w.block_sizes.push_back(block_remaining);
            const ReadCode length_code = read_short_code(in, LENGTH_CODE_SYMBOLS, 3, "code-length code");
            literal_code = read_literal_code(in, length_code);
            position_code = read_short_code(in, POSITION_SYMBOLS, 0, "position code");
            if (::testing::Test::HasFailure()) break;
        }
        --block_remaining;
        const int c = read_symbol(in, literal_code);
        if (c < 0) break;
        if (c < 256) {
            w.data.push_back(static_cast<char>(c));
            continue;
        }
        const int j = read_symbol(in, position_code);
        if (j < 0) break;
        const std::size_t position = j == 0 ? 0 : (std::size_t{1} << (j - 1)) + in.bits(static_cast<unsigned>(j - 1));
        copy_match(w, static_cast<std::size_t>(c) - 253, position + 1, HUFFMAN_WINDOW);
    }
    EXPECT_EQ(block_remaining, 0u) << "the last block holds more symbols than were sent";
    w.bits = in.position;
    return w;
}

Walk walk_fast(const std::string& packed, std::size_t original_size) {
    Walk w;
    BitReader in{packed};
    while (w.data.size() < original_size && !::testing::Test::HasFatalFailure()) {
        unsigned k = 0;
        while (k < 7 && in.bit()) ++k;
        const std::uint32_t value = (1u << k) - 1 + in.bits(k);
        if (value == 0) {
            w.data.push_back(static_cast<char>(in.bits(8)));
            continue;
        }
        unsigned pk = 0;
        while (pk < 4 && in.bit()) ++pk;
        const std::uint32_t position = (1u << (9 + pk)) - 512 + in.bits(9 + pk);
        copy_match(w, value + 2, position + 1, FAST_WINDOW);
    }
    w.bits = in.position;
    return w;
}

Walk walk(const std::string& packed, int method, std::size_t original_size) {
    Walk w = method == METHOD_FAST ? walk_fast(packed, original_size) : walk_huffman(packed, original_size);
    check_end(packed, w);
    return w;
}

// The data the steps describe, checking each match against the window and the member's start.
std::string replay(const std::vector<LzStep>& steps, std::size_t window) {
    std::string out;
    for (const LzStep& s : steps) {
        if (s.length == 0) {
            out.push_back(static_cast<char>(s.value));
            continue;
        }
        const std::size_t distance = std::size_t{s.value} + 1;
        EXPECT_GE(s.length, MATCH_MIN);
        EXPECT_LE(s.length, MATCH_MAX);
        EXPECT_LE(distance, window);
        if (distance > out.size()) {
            ADD_FAILURE() << "match before the first byte";
            return out;
        }
        for (std::size_t k = 0; k < s.length; ++k) out.push_back(out[out.size() - distance]);
    }
    return out;
}

// ---- Test data ------------------------------------------------------------------------------------

struct Random {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state >> 33);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

std::string random_bytes(std::size_t n, std::uint64_t seed) {
    Random r{seed};
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(r.next());
    return out;
}

// Sentences of words from a small vocabulary: matches of every length and distance.
std::string text_like(std::size_t n, std::uint64_t seed) {
    Random r{seed};
    std::vector<std::string> words(300);
    for (std::string& word : words) {
        const std::size_t len = 2 + r.below(9);
        for (std::size_t k = 0; k < len; ++k) word.push_back(static_cast<char>('a' + r.below(26)));
    }
    std::string out;
    while (out.size() < n) {
        out += words[r.below(30) * r.below(10)];  // a few words much more often than the rest
        const std::uint32_t p = r.below(20);
        out += p == 0 ? ".\r\n" : p == 1 ? ", " : " ";
    }
    out.resize(n);
    return out;
}

// Byte k appears fib(k + 1) times, shuffled: an unlimited Huffman code for it is 23 bits deep.
std::string fibonacci_bytes() {
    std::string out;
    std::size_t a = 1, b = 1;
    for (int k = 0; k < 24; ++k) {
        out.append(a, static_cast<char>('A' + k));
        const std::size_t next = a + b;
        a = b;
        b = next;
    }
    Random r{7};
    for (std::size_t i = out.size(); i > 1; --i) std::swap(out[i - 1], out[r.below(static_cast<std::uint32_t>(i))]);
    return out;
}

// A random block repeated at exactly the Huffman window, so the farthest matches are taken.
std::string repeated_at_window() {
    const std::string block = random_bytes(HUFFMAN_WINDOW, 11);
    return block + block + block.substr(0, 5000);
}

struct DataCase {
    const char* name;
    std::string (*make)();
};

const DataCase DATA_CASES[] = {
    {"Empty", [] { return std::string(); }},
    {"OneByte", [] { return std::string("Q"); }},
    {"TwoBytes", [] { return std::string("QQ"); }},
    {"Run100k", [] { return std::string(100000, 'z'); }},
    {"Random70k", [] { return random_bytes(70000, 3); }},
    {"Text300k", [] { return text_like(300000, 5); }},
    {"Pattern60k", [] { return pattern_bytes(60000); }},
    {"RepeatedAtWindow", repeated_at_window},
    {"Fibonacci", fibonacci_bytes},
};

struct OptionCase {
    const char* name;
    PackOptions options;
    bool huffman_only;  // options that only methods 1-3 look at
};

PackOptions with(void (*set)(PackOptions&)) {
    PackOptions o;
    set(o);
    return o;
}

const OptionCase OPTION_CASES[] = {
    {.name = "Default", .options = {}, .huffman_only = false},
    {.name = "LiteralsOnly", .options = literals_only(), .huffman_only = false},
    {.name = "Greedy", .options = with([](PackOptions& o) { o.lazy = false; }), .huffman_only = false},
    {.name = "Near100", .options = with([](PackOptions& o) { o.max_distance = 100; }), .huffman_only = false},
    {.name = "DeepChains", .options = with([](PackOptions& o) { o.max_chain = 4096; }), .huffman_only = false},
    {.name = "Block1", .options = with([](PackOptions& o) { o.block_symbols = 1; }), .huffman_only = true},
    {.name = "Block1000", .options = with([](PackOptions& o) { o.block_symbols = 1000; }), .huffman_only = true},
    {.name = "Block65536", .options = with([](PackOptions& o) { o.block_symbols = BLOCK_SYMBOLS_MAX; }),
     .huffman_only = true},
    {.name = "FullCodes", .options = no_single_forms(), .huffman_only = true},
    {.name = "Codes9Bits", .options = with([](PackOptions& o) { o.max_code_length = 9; }), .huffman_only = true},
};

struct RoundCase {
    const DataCase* data;
    int method;
    const OptionCase* options;
};

std::vector<RoundCase> round_cases() {
    std::vector<RoundCase> cases;
    for (const DataCase& d : DATA_CASES)
        for (int method : {1, 3, 4})
            for (const OptionCase& o : OPTION_CASES)
                if (!(o.huffman_only && method == METHOD_FAST)) cases.push_back({&d, method, &o});
    return cases;
}

class RoundTrip : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTrip, StreamFollowsTheLayoutAndGivesTheDataBack) {
    const RoundCase& c = GetParam();
    const std::string data = c.data->make();
    const PackOptions& options = c.options->options;
    const std::size_t window = c.method == METHOD_FAST ? FAST_WINDOW : HUFFMAN_WINDOW;

    const std::vector<LzStep> steps = lz_parse(data, c.method, options);
    ASSERT_EQ(replay(steps, options.max_distance ? options.max_distance : window), data);
    if (options.literals_only) {
        EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](const LzStep& s) { return s.length == 0; }));
    }

    PackReport report;
    const std::string packed = encode_steps(steps, c.method, options, &report);
    EXPECT_EQ(packed, pack(data, c.method, options));
    const Walk w = walk(packed, c.method, data.size());
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(w.data.size(), data.size()) << "the last match runs past the end";
    EXPECT_TRUE(w.data == data) << "decoded data differs";
    if (c.method == METHOD_FAST) return;

    // Blocks as asked, and as the report says.
    const std::size_t asked = options.block_symbols ? options.block_symbols : DEFAULT_BLOCK_SYMBOLS;
    ASSERT_EQ(report.blocks.size(), w.block_sizes.size());
    std::size_t total = 0;
    for (std::size_t b = 0; b < report.blocks.size(); ++b) {
        const BlockReport& r = report.blocks[b];
        EXPECT_EQ(r.symbols, w.block_sizes[b]);
        if (b + 1 < report.blocks.size()) {
            EXPECT_EQ(r.symbols, asked);
        }
        EXPECT_GE(r.symbols, 1u);
        EXPECT_LE(r.symbols, asked);
        total += r.symbols;
        for (std::uint8_t len : r.literal_lengths) EXPECT_LE(len, options.max_code_length);
        for (std::uint8_t len : r.position_lengths) EXPECT_LE(len, options.max_code_length);
        for (std::uint8_t len : r.length_code_lengths) EXPECT_LE(len, options.max_code_length);
        if (!options.single_symbol_forms) {
            EXPECT_EQ(r.single_literal, -1);
            EXPECT_EQ(r.single_position, -1);
            EXPECT_EQ(r.single_length_code, -1);
        }
    }
    EXPECT_EQ(total, steps.size());
}

INSTANTIATE_TEST_SUITE_P(Packers, RoundTrip, ::testing::ValuesIn(round_cases()),
                         [](const ::testing::TestParamInfo<RoundCase>& p) {
                             return std::string(p.param.data->name) + "_Method" + std::to_string(p.param.method) +
                                    "_" + p.param.options->name;
                         });

// ---- The parse and the codes --------------------------------------------------------------------

TEST(LzParse, ReachesExactlyTheWindowAndNoFurther) {
    const std::string data = repeated_at_window();
    const std::vector<LzStep> steps = lz_parse(data, 1);
    std::size_t farthest = 0;
    for (const LzStep& s : steps)
        if (s.length) farthest = std::max<std::size_t>(farthest, s.value + 1u);
    EXPECT_EQ(farthest, HUFFMAN_WINDOW);

    // Method 4 cannot reach the repeat: at most a few chance matches, none beyond its window.
    std::size_t farthest_fast = 0;
    for (const LzStep& s : lz_parse(data, METHOD_FAST))
        if (s.length) farthest_fast = std::max<std::size_t>(farthest_fast, s.value + 1u);
    EXPECT_LE(farthest_fast, FAST_WINDOW);
    const std::string fast_repeat = random_bytes(FAST_WINDOW, 2);
    farthest_fast = 0;
    for (const LzStep& s : lz_parse(fast_repeat + fast_repeat, METHOD_FAST))
        if (s.length) farthest_fast = std::max<std::size_t>(farthest_fast, s.value + 1u);
    EXPECT_EQ(farthest_fast, FAST_WINDOW);
}

TEST(LzParse, RunsBecomeOverlappingMatchesOfTheLongestLength) {
    const std::vector<LzStep> steps = lz_parse(std::string(1 + 256 * 3, 'r'), 1);
    const std::vector<LzStep> expected = {literal_step('r'), match_step(256, 1), match_step(256, 1),
                                          match_step(256, 1)};
    EXPECT_EQ(steps, expected);
}

TEST(LzParse, LazyStepPrefersTheLongerMatchOneByteLater) {
    // At byte 12, "abc" matches the first 3 bytes; one byte later "bcdefgh" matches 7 bytes at 4.
    const std::string data = "abcXbcdefghY" "abcdefgh";
    const std::vector<LzStep> greedy = lz_parse(data, 1, with([](PackOptions& o) { o.lazy = false; }));
    const std::vector<LzStep> lazy = lz_parse(data, 1);
    EXPECT_EQ(replay(greedy, HUFFMAN_WINDOW), data);
    EXPECT_EQ(replay(lazy, HUFFMAN_WINDOW), data);
    ASSERT_EQ(lazy.size(), 14u);
    EXPECT_EQ(lazy[12], literal_step('a'));
    EXPECT_EQ(lazy[13], match_step(7, 9));
    ASSERT_EQ(greedy.size(), 14u);
    EXPECT_EQ(greedy[12], match_step(3, 12));
    EXPECT_EQ(greedy[13], match_step(5, 9));
}

TEST(HuffmanLengths, FillTheCodeSpaceWithinTheLimit) {
    const auto space = [](const std::vector<std::uint8_t>& lengths, unsigned limit) {
        std::uint64_t s = 0;
        for (std::uint8_t len : lengths) {
            EXPECT_LE(len, limit);
            if (len) s += std::uint64_t{1} << (32 - len);
        }
        return s;
    };
    std::vector<std::uint32_t> fib(24);
    fib[0] = fib[1] = 1;
    for (std::size_t k = 2; k < fib.size(); ++k) fib[k] = fib[k - 1] + fib[k - 2];
    for (unsigned limit : {5u, 9u, 12u, 16u}) {
        const std::vector<std::uint8_t> lengths = huffman_lengths(fib, limit);
        EXPECT_EQ(space(lengths, limit), std::uint64_t{1} << 32) << limit;
        EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), limit) << "the limit is used";
    }
    // Without the limit the code would be 23 bits deep.
    const std::vector<std::uint8_t> unlimited = huffman_lengths(fib, 32);
    EXPECT_EQ(*std::max_element(unlimited.begin(), unlimited.end()), 23);

    EXPECT_EQ(huffman_lengths({0, 0, 0}, 16), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(huffman_lengths({0, 9, 0}, 16), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(huffman_lengths({1, 1, 2, 4}, 16), (std::vector<std::uint8_t>{3, 3, 2, 1}));
    EXPECT_THROW(huffman_lengths({1, 1, 1, 1, 1}, 2), std::invalid_argument);
}

TEST(HuffmanBlocks, SkewedLiteralsGetCodesCutTo16Bits) {
    PackReport report;
    PackOptions options = literals_only();
    options.block_symbols = BLOCK_SYMBOLS_MAX;
    const std::string data = fibonacci_bytes();
    const std::string packed = encode_steps(lz_parse(data, 1, options), 1, options, &report);
    ASSERT_EQ(report.blocks.size(), 2u);
    EXPECT_EQ(report.blocks[0].symbols, BLOCK_SYMBOLS_MAX);
    const auto& lengths = report.blocks[0].literal_lengths;
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), LONGEST_CODE);
    const Walk w = walk(packed, 1, data.size());
    EXPECT_EQ(w.block_sizes, (std::vector<std::size_t>{BLOCK_SYMBOLS_MAX, data.size() - BLOCK_SYMBOLS_MAX}));
    EXPECT_TRUE(w.data == data);
    // A block of 65536 symbols has the size field 0.
    EXPECT_EQ(packed.substr(0, 2), std::string("\0\0", 2));
}

TEST(HuffmanBlocks, LongCodeLengthsUseTheOnesExtension) {
    // Positions of every bit length, each half again as frequent as the next longer: the position
    // code gets lengths of 7 and more, sent as 111, ones and a 0. Only the block's codes are read
    // back (the matches reach before the first byte).
    std::vector<LzStep> steps = {literal_step('x')};
    std::size_t copies = 1;
    for (unsigned j = 15; j + 1 > 0; --j, copies = copies * 3 / 2 + 1)
        for (std::size_t k = 0; k < copies; ++k)
            steps.push_back(match_step(3, j == 0 ? 1 : (std::size_t{1} << (j - 1)) + 1));
    PackReport report;
    const std::string packed = encode_steps(steps, 1, {}, &report);
    ASSERT_EQ(report.blocks.size(), 1u);
    const auto& p = report.blocks[0].position_lengths;
    EXPECT_GE(*std::max_element(p.begin(), p.end()), 10);

    BitReader in{packed};
    EXPECT_EQ(in.bits(16), steps.size());
    const ReadCode length_code = read_short_code(in, LENGTH_CODE_SYMBOLS, 3, "code-length code");
    read_literal_code(in, length_code);
    const ReadCode position_code = read_short_code(in, POSITION_SYMBOLS, 0, "position code");
    for (std::size_t s = 0; s < POSITION_SYMBOLS; ++s) EXPECT_EQ(position_code.lengths[s], p[s]) << s;
}

// ---- Garbling and members ---------------------------------------------------------------------------

TEST(Garble, KeyStreamRepeatsWithThePassword) {
    // Key bytes 'a'+1, 'b'+1, 'c'+1 = 62 63 64, again from the first for the fourth byte.
    EXPECT_EQ(hex(garble("ABCDEFG", "abc", 1)), "23 21 27 26 26 22 25");
    // The sum is taken modulo 256: 0x78 + 0x90 = 0x108.
    EXPECT_EQ(hex(garble(std::string(4, '\0'), "xyz", 0x90)), "08 09 0A 08");
    EXPECT_EQ(garble(garble("round trip", "pw", 200), "pw", 200), "round trip");
    EXPECT_EQ(garble("", "pw", 0), "");
    EXPECT_THROW(garble("a", "", 0), std::invalid_argument);
    EXPECT_THROW(garble("a", std::string("a\0b", 3), 0), std::invalid_argument);
}

TEST(PackedMember, StoresSizesAndCrcOfTheOriginal) {
    const std::string original = text_like(5000, 9);
    const Header h = packed_member("DIR\\T.TXT", original, 3);
    EXPECT_EQ(h.method, 3);
    EXPECT_EQ(h.data, pack(original, 3));
    EXPECT_FALSE(h.garbled);
    const std::string frame = header_frame(h);
    EXPECT_EQ(long_at(frame, frame::BASIC_HEADER + basic::COMPRESSED_SIZE), h.data.size());
    EXPECT_EQ(long_at(frame, frame::BASIC_HEADER + basic::ORIGINAL_SIZE), original.size());
    EXPECT_EQ(long_at(frame, frame::BASIC_HEADER + basic::FILE_CRC), crc32(original));
    EXPECT_LT(h.data.size(), original.size());

    const Header g = packed_member("G.BIN", original, 4, {}, "secret", 0x33);
    EXPECT_EQ(g.data, garble(pack(original, 4), "secret", 0x33));
    EXPECT_EQ(header_flags(g) & FLAG_GARBLED, FLAG_GARBLED);
    EXPECT_EQ(g.password_modifier, 0x33);
    EXPECT_EQ(g.file_crc, crc32(original));

    // Method 0 with a password: a garbled stored member.
    const Header s = packed_member("S.BIN", "stored", 0, {}, "k", 1);
    EXPECT_EQ(s.data, garble("stored", "k", 1));
    EXPECT_EQ(s.original_size, 6u);
    EXPECT_THROW(packed_member("X", "x", 5), std::invalid_argument);
}

TEST(Packers, RequestsTheStreamCannotHoldAreRefused) {
    EXPECT_THROW(pack("x", 5), std::invalid_argument);
    EXPECT_THROW(pack("x", -1), std::invalid_argument);
    EXPECT_THROW(pack("x", 1, with([](PackOptions& o) { o.block_symbols = BLOCK_SYMBOLS_MAX + 1; })),
                 std::invalid_argument);
    EXPECT_THROW(pack("x", 1, with([](PackOptions& o) { o.max_code_length = 17; })), std::invalid_argument);
    EXPECT_THROW(pack("xyz", 4, with([](PackOptions& o) { o.max_distance = FAST_WINDOW + 1; })),
                 std::invalid_argument);
    EXPECT_NO_THROW(pack("xyz", 1, with([](PackOptions& o) { o.max_distance = FAST_WINDOW + 1; })));
    EXPECT_THROW(encode_steps({match_step(2, 1)}, 1), std::invalid_argument);
    EXPECT_THROW(encode_steps({match_step(257, 1)}, 1), std::invalid_argument);
    EXPECT_THROW(encode_steps({LzStep{0, 256}}, 4), std::invalid_argument);
    EXPECT_THROW(encode_steps({match_step(3, FAST_WINDOW + 1)}, 4), std::invalid_argument);
    // Methods 1-3 can send any position below 65536, inside the data or not.
    EXPECT_NO_THROW(encode_steps({match_step(3, POSITION_FIELD_MAX + 1)}, 1));
}

}  // namespace
}  // namespace okutest
