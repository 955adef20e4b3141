// Decode table construction: the completeness check in 32 bits, then the canonical codes handed
// out in order of length and symbol, short codes replicated in the main table, long ones placed in
// subtables sized by the longest code behind each prefix.
#include "decode/huffman_table.hpp"

#include <algorithm>
#include <cassert>

namespace oku {
namespace {

SymbolEntries make_symbol_entries() {
    using namespace table_entry;
    SymbolEntries e{};
    for (uint32_t s = 0; s < LITERAL_LENGTH_SYMBOLS; ++s) {
        e.literal_length[s] = s < LITERAL_SYMBOLS ? (LITERAL | s << VALUE_SHIFT) : (s - LENGTH_SYMBOL_OFFSET) << VALUE_SHIFT;
    }
    // Position symbol j > 0 stands for 2^(j-1) plus j - 1 extra bits; the extra bits are consumed
    // with the code, so they count in the bits field too.
    for (uint32_t j = 0; j < POSITION_SYMBOLS; ++j) {
        const uint32_t extra = j == 0 ? 0 : j - 1;
        const uint32_t base = j == 0 ? 0 : uint32_t{1} << (j - 1);
        e.position[j] = extra | extra << AUX_SHIFT | base << VALUE_SHIFT;
    }
    for (uint32_t s = 0; s < CODE_LENGTH_SYMBOLS; ++s) e.code_length[s] = s << VALUE_SHIFT;
    return e;
}

}  // namespace

const SymbolEntries SYMBOL_ENTRIES = make_symbol_entries();

bool build_decode_table(const uint8_t* lengths, unsigned nsym, unsigned main_bits, const uint32_t* symbol_entries,
                        uint32_t* table, std::size_t capacity) {
    assert(nsym <= LITERAL_LENGTH_SYMBOLS && main_bits <= MAX_CODE_LENGTH);
    std::array<uint32_t, MAX_CODE_LENGTH + 1> count{};
    for (unsigned s = 0; s < nsym; ++s) {
        assert(lengths[s] <= MAX_CODE_LENGTH);
        ++count[lengths[s]];
    }
    uint32_t space = 0;  // in 32 bits: 510 codes of length 1 cannot wrap it
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) space += count[len] << (MAX_CODE_LENGTH - len);
    if (space != CODE_SPACE) return false;

    // Symbols in canonical order: by length, then by symbol.
    std::array<uint16_t, MAX_CODE_LENGTH + 2> offset{};
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    std::array<uint16_t, LITERAL_LENGTH_SYMBOLS> sorted{};
    const unsigned ncodes = offset[MAX_CODE_LENGTH + 1];
    for (unsigned s = 0; s < nsym; ++s)
        if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

    using namespace table_entry;
    const unsigned jut = MAX_CODE_LENGTH - main_bits;
    std::size_t next_subtable = std::size_t{1} << main_bits;
    uint32_t code = 0;  // the current code, left-aligned in 16 bits
    uint32_t current_prefix = ~uint32_t{0};
    std::size_t sub_start = 0;
    unsigned sub_bits = 0, sub_longest = 0;
    for (unsigned i = 0; i < ncodes; ++i) {
        const unsigned s = sorted[i];
        const unsigned len = lengths[s];
        if (len <= main_bits) {
            const std::size_t first = code >> jut;
            std::fill_n(table + first, std::size_t{1} << (main_bits - len), symbol_entries[s] + len);
        } else {
            const uint32_t prefix = code >> jut;
            if (prefix != current_prefix) {
                // The longest code behind this prefix is its last one in canonical order.
                sub_longest = len;
                uint32_t c = code;
                for (unsigned j = i; j < ncodes && (c >> jut) == prefix; ++j) {
                    sub_longest = lengths[sorted[j]];
                    c += uint32_t{1} << (MAX_CODE_LENGTH - sub_longest);
                }
                sub_bits = sub_longest - main_bits;
                sub_start = next_subtable;
                if (sub_start + (std::size_t{1} << sub_bits) > capacity) return false;  // not for complete codes
                next_subtable += std::size_t{1} << sub_bits;
                table[prefix] = SUBTABLE | main_bits | sub_bits << AUX_SHIFT | static_cast<uint32_t>(sub_start) << VALUE_SHIFT;
                current_prefix = prefix;
            }
            const std::size_t first =
                sub_start + ((code >> (MAX_CODE_LENGTH - sub_longest)) & ((uint32_t{1} << sub_bits) - 1));
            std::fill_n(table + first, std::size_t{1} << (sub_longest - len), symbol_entries[s] + (len - main_bits));
        }
        code += uint32_t{1} << (MAX_CODE_LENGTH - len);
    }
    assert(code == CODE_SPACE);
    return true;
}

void join_positions(uint32_t* literal_length, const uint32_t* position) {
    using namespace table_entry;
    constexpr unsigned MAIN = LITERAL_LENGTH_MAIN_BITS;
    constexpr std::size_t SIZE = std::size_t{1} << MAIN;
    static_assert(MAIN >= POSITION_MAIN_BITS && JOINED_ENTRY_MAX_BITS <= BITS_MASK);
    static_assert(MAX_MATCH <= LENGTH_MASK && VALUE_SHIFT + 9 <= POSITION_SYMBOL_SHIFT &&
                  POSITION_SYMBOLS <= (uint32_t{1} << (32 - POSITION_SYMBOL_SHIFT)));
    // A code of bits <= MAIN fills a run of 2^(MAIN - bits) entries; the j-th of them has the bits j
    // after the code, so a position code that fits them is the one at index j << bits, whatever
    // follows. The inner loop has no branch per entry: this runs for every block.
    std::size_t index = 0;
    while (index < SIZE) {
        const uint32_t e = literal_length[index];
        const unsigned bits = e & BITS_MASK;  // a literal/length code carries no extra bits
        if (e & SUBTABLE) {
            ++index;
            continue;
        }
        const std::size_t run = std::size_t{1} << (MAIN - bits);
        if ((e & LITERAL) || bits >= MAIN) {
            index += run;
            continue;
        }
        const unsigned room = MAIN - bits;
        const uint32_t joined_length = bits | WITH_POSITION | (e & (LENGTH_MASK << VALUE_SHIFT));
        for (std::size_t j = 0; j < run; ++j) {
            const uint32_t pe = position[(j << bits) >> (MAIN - POSITION_MAIN_BITS)];
            const uint32_t extra = (pe >> AUX_SHIFT) & AUX_MASK;
            // A position code that fits the room, its extra bits after it (a link to a subtable
            // stands for more bits than the room).
            const uint32_t fits = (~pe >> SUBTABLE_SHIFT) & 1 & ((pe & BITS_MASK) - extra <= room);
            const uint32_t symbol = extra + ((pe >> VALUE_SHIFT) != 0);  // base 2^(symbol-1), or 0 for 0
            const uint32_t joined = joined_length + (pe & BITS_MASK) + (extra << AUX_SHIFT) + (symbol << POSITION_SYMBOL_SHIFT);
            literal_length[index + j] = e ^ ((e ^ joined) & (0 - fits));
        }
        index += run;
    }
}

void build_single_symbol_table(uint32_t symbol_entry, unsigned main_bits, uint32_t* table) {
    std::fill_n(table, std::size_t{1} << main_bits, symbol_entry);
}

}  // namespace oku
