// The numbers of the packed stream formats: methods 1 to 3 (LZ77 with static Huffman codes sent
// at the head of every block) and method 4 (LZ77 with fixed prefix codes).
//
// Methods 1-3, one block:
//   16 bits   block size in symbols (0 stands for 65536)
//   the code-length code:   5-bit count n, then n lengths (3 bits, 7 extended by 1 bits and a
//                           0), with a 2-bit run of zero lengths after the third; n = 0: a 5-bit
//                           single symbol that takes no bits
//   the literal/length code: 9-bit count n, then n lengths coded by the code-length code
//                           (0: one zero length, 1: 4 bits + 3 zero lengths, 2: 9 bits + 20 zero
//                           lengths, c >= 3: length c - 2); n = 0: a 9-bit single symbol
//   the position code:      as the code-length code, without the run after the third length
//   the symbols: literal/length codes; symbols 256-509 are followed by a position code and
//                the position's extra bits
// Every code is canonical (shorter codes first, then by symbol) and must fill the 16-bit code
// space exactly.
//
// Method 4, each item: a length value (k leading 1 bits, k = 0..7, a 0 unless k = 7, then a k-bit
// field: (2^k - 1) + field); 0 is a literal (8 bits follow), v > 0 a match of v + 2 bytes followed
// by a position (k leading 1 bits, k = 0..4, a 0 unless k = 4, then a (9 + k)-bit field:
// (2^(9 + k) - 512) + field). Position p is a distance of p + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/decoder.hpp"

namespace oku {

// Methods 1-3.
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 256;
constexpr unsigned LITERAL_SYMBOLS = 256;
constexpr unsigned LITERAL_LENGTH_SYMBOLS = 510;  // literals, then lengths 3 to 256
constexpr unsigned LENGTH_SYMBOL_OFFSET = LITERAL_SYMBOLS - MIN_MATCH;  // length = symbol - 253
constexpr unsigned POSITION_SYMBOLS = 17;         // symbol j > 0: positions 2^(j-1) to 2^j - 1
constexpr unsigned CODE_LENGTH_SYMBOLS = 19;
constexpr unsigned MAX_PT_SYMBOLS = CODE_LENGTH_SYMBOLS;  // the code-length and position codes share storage
constexpr unsigned LITERAL_COUNT_BITS = 9;
constexpr unsigned POSITION_COUNT_BITS = 5;
constexpr unsigned CODE_LENGTH_COUNT_BITS = 5;
constexpr unsigned CODE_LENGTH_SPECIAL_INDEX = 3;  // a 2-bit zero run follows the third length
constexpr unsigned ZERO_RUN_BITS = 2;
constexpr unsigned BLOCK_SIZE_BITS = 16;
constexpr uint32_t BLOCK_SIZE_ZERO_MEANS = 65536;
constexpr unsigned MAX_CODE_LENGTH = 16;
constexpr uint32_t CODE_SPACE = uint32_t{1} << MAX_CODE_LENGTH;  // a complete code fills exactly this
constexpr unsigned PT_LENGTH_BITS = 3;             // a pt length: 3 bits, 7 extended by 1 bits
constexpr unsigned PT_LENGTH_EXTENDED = 7;
// Code-length symbols: 0 one zero length, 1 a short run, 2 a long run, c >= 3 length c - 2.
constexpr unsigned SHORT_RUN_BITS = 4;
constexpr unsigned SHORT_RUN_BASE = 3;
constexpr unsigned LONG_RUN_BITS = 9;
constexpr unsigned LONG_RUN_BASE = 20;
constexpr unsigned CODE_LENGTH_BIAS = 2;
// Largest position symbol, and the position field's widest extra bits.
constexpr unsigned MAX_POSITION_EXTRA_BITS = POSITION_SYMBOLS - 2;

static_assert(LITERAL_LENGTH_SYMBOLS == LITERAL_SYMBOLS + MAX_MATCH - MIN_MATCH + 1);
static_assert((uint32_t{1} << LITERAL_COUNT_BITS) > LITERAL_LENGTH_SYMBOLS);
static_assert(CODE_LENGTH_SYMBOLS - 1 - CODE_LENGTH_BIAS == MAX_CODE_LENGTH);
// The widest symbol of methods 1-3 (code, position code and extra bits) fits one refill.
static_assert(MAX_CODE_LENGTH * 2 + MAX_POSITION_EXTRA_BITS <= 56);

// Method 4.
constexpr unsigned FAST_LENGTH_MAX_ONES = 7;
constexpr unsigned FAST_POSITION_MAX_ONES = 4;
constexpr unsigned FAST_POSITION_BASE_BITS = 9;
constexpr unsigned FAST_LITERAL_BITS = 8;
constexpr unsigned FAST_MATCH_BIAS = 2;  // length = value + 2
// Widest item: a length of 7 + 7 bits and a position of 4 + 13 bits.
constexpr unsigned FAST_MAX_ITEM_BITS = 2 * FAST_LENGTH_MAX_ONES + FAST_POSITION_MAX_ONES + FAST_POSITION_BASE_BITS +
                                        FAST_POSITION_MAX_ONES;
static_assert(FAST_MAX_ITEM_BITS <= 56);
// Largest method-4 position: it always lies inside the dictionary.
constexpr uint32_t FAST_MAX_POSITION = (uint32_t{1} << (FAST_POSITION_BASE_BITS + FAST_POSITION_MAX_ONES)) - 512 +
                                       (uint32_t{1} << (FAST_POSITION_BASE_BITS + FAST_POSITION_MAX_ONES)) - 1;
static_assert(FAST_MAX_POSITION == 15871 && FAST_MAX_POSITION < DICTIONARY_SIZE);

}  // namespace oku
