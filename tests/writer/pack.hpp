// Packers of the test archive writer: member data packed with methods 1 to 3 (LZ77 with static
// Huffman codes sent at the head of every block) and method 4 (LZ77 with fixed prefix codes), and
// the password garbling of member data, so that tests can build the archives a real archiver
// would have written.
//
// Test code only, never part of the program: the constants and the CRC are the writer's own.
// Assumes nothing of its input bytes. Guarantees streams that follow the format exactly: matches
// of 3 to 256 bytes that reach no further back than the method's window (26624 bytes for methods
// 1 to 3, 15872 for method 4) and never before the member's first byte; canonical Huffman codes of
// at most 16 bits that fill their code space exactly, a code with one used symbol (or none) sent
// in its single-symbol form; bits written most significant first, the last byte padded with 0s.
//
// Stream of methods 1 to 3, block after block (each field most significant bit first):
//   16 bits   symbols in the block (0 stands for 65536)
//   code-length code, 19 symbols: 5-bit count n, then n lengths, each 3 bits (0 to 6) or 111,
//             (length - 7) 1 bits and a 0; after the third length a 2-bit count of further
//             zero lengths. Count 0: a 5-bit symbol follows, the only one, and takes no bits.
//   literal/length code, 510 symbols: 9-bit count n, then n lengths through the code-length
//             code: 0 one zero, 1 + 4 bits 3 to 18 zeros, 2 + 9 bits 20 to 531 zeros, c a length
//             of c - 2. Count 0: a 9-bit symbol follows, the only one.
//   position code, 17 symbols: like the code-length code, without the 2-bit zero count.
//   symbols: 0 to 255 a literal byte; 256 to 509 a match of length symbol - 253, followed by its
//             position p = distance - 1 as the symbol j = bit length of p and the j - 1 bits of p
//             below its top bit.
//
// Stream of method 4, step after step:
//   length value v: k 1 bits (k up to 7), a 0 when k < 7, k bits of v - (2^k - 1). v = 0: a
//             literal, whose 8 bits follow; else a match of length v + 2 (3 to 256), followed by
//   its position p: k 1 bits (k up to 4), a 0 when k < 4, 9 + k bits of p - (2^(9+k) - 512).
//
// Garbling: byte i of the member data is XORed with (modifier + password[i mod length]) mod 256.
//
// Requests the format cannot hold (an unknown method, a length or position out of range, an empty
// password) throw std::invalid_argument.
#pragma once

#include "writer/writer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace okutest {

// Methods 1 to 3 share the Huffman stream; method 4 has the fixed prefix codes.
inline constexpr int METHOD_HUFFMAN_FIRST = 1;
inline constexpr int METHOD_HUFFMAN_LAST = 3;
inline constexpr int METHOD_FAST = 4;

// LZ77 limits.
inline constexpr std::size_t MATCH_MIN = 3;
inline constexpr std::size_t MATCH_MAX = 256;
inline constexpr std::size_t HUFFMAN_WINDOW = 26624;   // dictionary: farthest distance, methods 1-3
inline constexpr std::size_t FAST_WINDOW = 15872;      // farthest distance of method 4

// Alphabets and fields of the Huffman stream.
inline constexpr std::size_t LITERAL_SYMBOLS = 510;    // 256 bytes + lengths 3..256
inline constexpr std::size_t POSITION_SYMBOLS = 17;    // bit lengths 0..16 of a position
inline constexpr std::size_t LENGTH_CODE_SYMBOLS = 19; // zero runs 0..2, lengths 1..16 as 3..18
inline constexpr unsigned LONGEST_CODE = 16;
inline constexpr std::size_t BLOCK_SYMBOLS_MAX = 65536;
// Position symbol 16 covers 32768..65535; the stream can send any position below 65536.
inline constexpr std::size_t POSITION_FIELD_MAX = 65535;
// Largest position of method 4: prefix 1111 and a 13-bit field of ones.
inline constexpr std::size_t FAST_POSITION_MAX = FAST_WINDOW - 1;

struct PackOptions {
    std::size_t block_symbols = 0;   // methods 1-3: symbols per block (1..65536); 0 = the
                                     // encoder's own choice (DEFAULT_BLOCK_SYMBOLS)
    bool literals_only = false;      // no matches at all
    std::size_t max_distance = 0;    // farthest match distance; 0 = the method's window
    bool lazy = true;                // defer a match by one byte when the next one is longer
    std::size_t max_chain = 0;       // candidates tried per position; 0 = DEFAULT_MAX_CHAIN
    // Methods 1-3. A code with a single used symbol, or none (the position code of a block
    // without matches, the code-length code when the literal/length code is single), is sent in
    // the single-symbol form. With false it is sent as a full code instead: the used symbol and
    // one unused partner (symbols 0 and 1 when none is used), both one bit long.
    bool single_symbol_forms = true;
    unsigned max_code_length = LONGEST_CODE;  // methods 1-3: longest Huffman code, 1..16
};

inline constexpr std::size_t DEFAULT_BLOCK_SYMBOLS = 16384;
inline constexpr std::size_t DEFAULT_MAX_CHAIN = 64;

// One step of the LZ77 parse: a literal byte or a match.
struct LzStep {
    std::uint16_t length = 0;  // 0: a literal; else the match length, 3..256
    std::uint16_t value = 0;   // a literal: the byte; a match: its position (distance - 1)
    friend bool operator==(const LzStep&, const LzStep&) = default;
};
inline LzStep literal_step(std::uint8_t byte) { return {0, byte}; }
inline LzStep match_step(std::size_t length, std::size_t distance) {
    return {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance - 1)};
}

// What one block of methods 1 to 3 sent: its symbol count and the lengths of its three codes.
// A code sent in the single-symbol form has all lengths 0 and its symbol in single_*.
struct BlockReport {
    std::size_t symbols = 0;
    std::array<std::uint8_t, LENGTH_CODE_SYMBOLS> length_code_lengths{};
    std::array<std::uint8_t, LITERAL_SYMBOLS> literal_lengths{};
    std::array<std::uint8_t, POSITION_SYMBOLS> position_lengths{};
    int single_length_code = -1;   // the symbol, or -1 when sent in full
    int single_literal = -1;
    int single_position = -1;
};

struct PackReport {
    std::vector<BlockReport> blocks;   // methods 1-3 only
};

// The LZ77 parse of data for a method (1 to 4): hash chains over the method's window, a lazy
// step when options.lazy. Replaying the steps gives the data back.
std::vector<LzStep> lz_parse(std::string_view data, int method, const PackOptions& options = {});

// The packed stream of given steps (method 1 to 4). Each step must be one the stream can send:
// a literal byte, or a match of 3 to 256 bytes at a position up to 65535 (methods 1-3) or 15871
// (method 4); whether it points inside the data is not checked, so damaged streams can be made.
// report, when given, receives what each block of methods 1 to 3 sent.
std::string encode_steps(const std::vector<LzStep>& steps, int method, const PackOptions& options = {},
                         PackReport* report = nullptr);

// data packed with method 1 to 4 (0 returns data as it is, the stored form).
std::string pack(std::string_view data, int method, const PackOptions& options = {});

// data garbled with the password (1 or more bytes, none of them 0) and the modifier; garbling
// again restores it.
std::string garble(std::string_view data, std::string_view password, std::uint8_t modifier);

// A binary member whose data is original packed with method (0 to 4), with original_size and
// file_crc of the original as a real archiver sets them; with a password, its data is garbled,
// FLAG_GARBLED set and password_modifier = modifier.
Header packed_member(std::string_view name, std::string_view original, int method,
                     const PackOptions& options = {}, std::string_view password = {},
                     std::uint8_t modifier = 0);

// The Huffman code lengths (at most max_length bits) of symbols with the given frequencies. With
// two or more used symbols the code fills its code space exactly; with one used symbol that symbol
// gets length 1, with none every length is 0. Throws std::invalid_argument when max_length cannot
// hold that many symbols.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& frequencies, unsigned max_length);

}  // namespace okutest
