// Decode tables for the canonical Huffman codes of methods 1 to 3.
//
// A table is indexed by the next main_bits bits of the stream. Codes no longer than main_bits fill
// every entry that starts with them; a longer code's first main_bits bits lead to a subtable,
// indexed by as many further bits as the longest code behind that prefix needs. Each entry is 32
// bits:
//
//   bits 0-7    bits to consume (the code's bits at this level, plus any extra bits it carries;
//               a whole byte, so that the decoders take it with a plain byte move)
//   bits 8-12   subtable index bits (SUBTABLE), or the extra bits that follow the code
//   bit  14     SUBTABLE: the entry points to a subtable
//   bit  15     LITERAL: the symbol is a literal byte (literal/length code)
//   bits 16-31  value: the literal byte, the match length, the position base, the code-length
//               symbol, or the subtable's first index
//
// A length whose code leaves room in the main index for the position's code is joined with it
// (join_positions, for each block once both codes are known): its entry then stands for the whole
// match, and the decoders skip the position table's lookup:
//
//   WITH_POSITION  bits 0-7: the length's code, the position's code and the position's extra
//                  bits together; bits 8-12: the extra bits; bits 16-24 the match length, bits
//                  25-29 the position symbol
//
// Assumes: every length is at most 16 (the readers refuse longer ones first).
// Guarantees: a table is built only from lengths that fill the 16-bit code space exactly (a
// complete code, so every entry is set); anything else is refused, and nothing is written past
// the capacity given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/lz_format.hpp"

namespace oku {

namespace table_entry {
constexpr uint32_t BITS_MASK = 0xFF;
constexpr uint32_t WITH_POSITION = 0x2000;
constexpr unsigned SUBTABLE_SHIFT = 14;
constexpr uint32_t SUBTABLE = uint32_t{1} << SUBTABLE_SHIFT;
constexpr uint32_t LITERAL = 0x8000;
constexpr uint32_t LENGTH_MASK = 0x1FF;  // the match length of a WITH_POSITION entry
constexpr unsigned POSITION_SYMBOL_SHIFT = 25;
constexpr unsigned AUX_SHIFT = 8;
constexpr uint32_t AUX_MASK = 0x1F;
constexpr unsigned VALUE_SHIFT = 16;
}  // namespace table_entry

// Index widths of the main tables.
constexpr unsigned LITERAL_LENGTH_MAIN_BITS = 11;
constexpr unsigned POSITION_MAIN_BITS = 8;
constexpr unsigned CODE_LENGTH_MAIN_BITS = 8;

// Entries a table can need: the main table, plus subtables. A subtable indexed by s bits holds at
// least s + 1 codes of a complete code, and 2^s / (s + 1) grows with s, so the subtables together
// hold at most nsym * 2^k / (k + 1) entries, k being the widest subtable index.
constexpr std::size_t table_capacity(unsigned nsym, unsigned main_bits) {
    const unsigned k = MAX_CODE_LENGTH - main_bits;
    return (std::size_t{1} << main_bits) + (nsym * (std::size_t{1} << k) + k) / (k + 1);
}
constexpr std::size_t LITERAL_LENGTH_TABLE_SIZE = table_capacity(LITERAL_LENGTH_SYMBOLS, LITERAL_LENGTH_MAIN_BITS);
constexpr std::size_t POSITION_TABLE_SIZE = table_capacity(POSITION_SYMBOLS, POSITION_MAIN_BITS);
constexpr std::size_t CODE_LENGTH_TABLE_SIZE = table_capacity(CODE_LENGTH_SYMBOLS, CODE_LENGTH_MAIN_BITS);
static_assert(LITERAL_LENGTH_TABLE_SIZE < (std::size_t{1} << 16), "subtable starts fit the value field");

// The entry of each symbol before its code bits are added: what the decoder needs once the symbol
// is known.
struct SymbolEntries {
    std::array<uint32_t, LITERAL_LENGTH_SYMBOLS> literal_length;
    std::array<uint32_t, POSITION_SYMBOLS> position;
    std::array<uint32_t, CODE_LENGTH_SYMBOLS> code_length;
};
extern const SymbolEntries SYMBOL_ENTRIES;

// Builds the table of the code with these lengths; false when they do not fill the code space
// exactly (an incomplete or over-full code, or all lengths 0).
bool build_decode_table(const uint8_t* lengths, unsigned nsym, unsigned main_bits, const uint32_t* symbol_entries,
                        uint32_t* table, std::size_t capacity);

// Bits a literal/length entry may stand for: a length WITH_POSITION, both codes in the main
// index, and the position's extra bits.
constexpr unsigned JOINED_ENTRY_MAX_BITS = LITERAL_LENGTH_MAIN_BITS + MAX_POSITION_EXTRA_BITS;

// Joins each length in the main literal/length table whose code leaves room in the index for the
// position's code with that position (WITH_POSITION). Entry: both tables built for the same block
// (by build_decode_table or build_single_symbol_table).
void join_positions(uint32_t* literal_length, const uint32_t* position);

// Fills the main table for a code of one symbol, which takes no bits.
void build_single_symbol_table(uint32_t symbol_entry, unsigned main_bits, uint32_t* table);

}  // namespace oku
