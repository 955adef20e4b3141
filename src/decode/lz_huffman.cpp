// Methods 1 to 3: LZ77 over the 26624-byte dictionary with static Huffman codes sent at the head
// of every block of symbols (stream layout in lz_format.hpp).
//
// Decoding runs while fewer than original_size bytes have been produced (compared as unsigned
// 64-bit numbers); the last match is written whole even when it runs past original_size. Full
// blocks of 26624 bytes go to the sink as they fill, each after its progress report; the last,
// partial block follows without one. Before each of them the bytes taken are checked against
// compressed_size and its allowance (DataRanOut). Decoded into a flat buffer instead
// (decode_member_into), the same points only check the allowance.
//
// Broken input is refused, never decoded on: a code whose lengths do not fill the code space
// exactly (all lengths 0 included), a length above 16, a length count above the alphabet, a single
// symbol outside the alphabet, a run of zero lengths past the table, or a position of 26624 or
// more. Each gives BadTable at once, and the unfinished block is not handed on.
#include <algorithm>
#include <bit>

#include "decode/bit_reader.hpp"
#include "decode/cpu.hpp"
#include "decode/decoder.hpp"
#include "decode/huffman_table.hpp"
#include "decode/lz_format.hpp"
#include "decode/window.hpp"
#include "decode/workspace.hpp"

namespace oku {
namespace {

using namespace table_entry;

// One symbol of a table built by build_decode_table, its bits consumed; returns its entry.
// Entry: at least 16 valid bits.
[[gnu::always_inline]] inline uint32_t decode_symbol(BitCursor& br, const uint32_t* table, unsigned main_bits) {
    uint32_t e = table[br.peek(main_bits)];
    if (e & SUBTABLE) {
        br.consume(main_bits);
        e = table[(e >> VALUE_SHIFT) + br.peek((e >> AUX_SHIFT) & AUX_MASK)];
    }
    br.consume(e & BITS_MASK);
    return e;
}

// The code lengths of the code-length code (nn 19, a zero run after the third length) or of the
// position code (nn 17, no run), then its table. false: a broken code.
bool read_pt_lengths(BitReader& br, uint8_t* pt_len, unsigned nn, bool zero_run, const uint32_t* entries,
                     uint32_t* table, std::size_t capacity, unsigned main_bits) {
    const unsigned count_bits = nn == CODE_LENGTH_SYMBOLS ? CODE_LENGTH_COUNT_BITS : POSITION_COUNT_BITS;
    const unsigned n = br.get(count_bits);
    if (n == 0) {
        const unsigned single = br.get(count_bits);
        if (single >= nn) return false;
        build_single_symbol_table(entries[single], main_bits, table);
        return true;
    }
    if (n > nn) return false;
    unsigned i = 0;
    while (i < n) {
        br.need(MAX_CODE_LENGTH);
        unsigned c = br.peek(PT_LENGTH_BITS);
        if (c == PT_LENGTH_EXTENDED) {
            // Further 1 bits, each adding 1, ended by a 0; 13 are looked at, and more than 9 make a
            // length above 16, which is refused.
            const uint32_t after = br.peek(MAX_CODE_LENGTH) << (32 - MAX_CODE_LENGTH + PT_LENGTH_BITS);
            c += static_cast<unsigned>(std::countl_one(after));
            if (c > MAX_CODE_LENGTH) return false;
            br.consume(c - 3);  // the 3 bits, the c - 7 further 1 bits and their closing 0
        } else {
            br.consume(PT_LENGTH_BITS);
        }
        pt_len[i++] = static_cast<uint8_t>(c);
        if (zero_run && i == CODE_LENGTH_SPECIAL_INDEX) {
            static_assert(CODE_LENGTH_SPECIAL_INDEX + 3 <= CODE_LENGTH_SYMBOLS);
            for (unsigned z = br.get(ZERO_RUN_BITS); z > 0; --z) pt_len[i++] = 0;
        }
    }
    std::fill(pt_len + i, pt_len + nn, uint8_t{0});
    return build_decode_table(pt_len, nn, main_bits, entries, table, capacity);
}

// The literal/length code lengths, coded by the code-length code, then their table. false: broken.
bool read_c_lengths(BitReader& br, DecodeBuffers& b) {
    const unsigned n = br.get(LITERAL_COUNT_BITS);
    if (n == 0) {
        const unsigned single = br.get(LITERAL_COUNT_BITS);
        if (single >= LITERAL_LENGTH_SYMBOLS) return false;
        build_single_symbol_table(SYMBOL_ENTRIES.literal_length[single], LITERAL_LENGTH_MAIN_BITS,
                                  b.literal_length_table.data());
        return true;
    }
    if (n > LITERAL_LENGTH_SYMBOLS) return false;
    uint8_t* const c_len = b.c_len.data();
    unsigned i = 0;
    while (i < n) {
        br.need(MAX_CODE_LENGTH);
        const unsigned c = decode_symbol(br.cur, b.code_length_table.data(), CODE_LENGTH_MAIN_BITS) >> VALUE_SHIFT;
        if (c < CODE_LENGTH_BIAS + 1) {
            unsigned run = 1;
            if (c == 1) run = br.get(SHORT_RUN_BITS) + SHORT_RUN_BASE;
            if (c == 2) run = br.get(LONG_RUN_BITS) + LONG_RUN_BASE;
            if (i + run > LITERAL_LENGTH_SYMBOLS) return false;
            std::fill_n(c_len + i, run, uint8_t{0});
            i += run;
        } else {
            c_len[i++] = static_cast<uint8_t>(c - CODE_LENGTH_BIAS);
        }
    }
    std::fill(c_len + i, c_len + LITERAL_LENGTH_SYMBOLS, uint8_t{0});
    return build_decode_table(c_len, LITERAL_LENGTH_SYMBOLS, LITERAL_LENGTH_MAIN_BITS, SYMBOL_ENTRIES.literal_length.data(),
                              b.literal_length_table.data(), b.literal_length_table.size());
}

// A block's head: its size in symbols and its three codes, the short lengths then joined with
// their positions. false: a broken code.
bool read_block_head(BitReader& br, DecodeBuffers& b, uint32_t& block_remaining) {
    block_remaining = br.get(BLOCK_SIZE_BITS);
    if (block_remaining == 0) block_remaining = BLOCK_SIZE_ZERO_MEANS;
    const bool good =
        read_pt_lengths(br, b.pt_len.data(), CODE_LENGTH_SYMBOLS, true, SYMBOL_ENTRIES.code_length.data(),
                        b.code_length_table.data(), b.code_length_table.size(), CODE_LENGTH_MAIN_BITS) &&
        read_c_lengths(br, b) &&
        read_pt_lengths(br, b.pt_len.data(), POSITION_SYMBOLS, false, SYMBOL_ENTRIES.position.data(),
                        b.position_table.data(), b.position_table.size(), POSITION_MAIN_BITS);
    if (good) join_positions(b.literal_length_table.data(), b.position_table.data());
    return good;
}

// One literal/length entry, its bits consumed (all of a length WITH_POSITION); before receives the
// bit buffer as it was before them. Entry: at least JOINED_ENTRY_MAX_BITS valid bits.
[[gnu::always_inline]] inline uint32_t decode_entry(BitCursor& c, const uint32_t* lt, uint64_t& before) {
    static_assert(JOINED_ENTRY_MAX_BITS >= MAX_CODE_LENGTH);
    before = c.bits;
    return decode_symbol(c, lt, LITERAL_LENGTH_MAIN_BITS);
}

// The position of a length WITH_POSITION, from the bit buffer as it was before the entry's bits
// were consumed: the position symbol's base and the extra bits after both codes. May be
// DICTIONARY_SIZE or more (damaged input); the caller checks it.
[[gnu::always_inline]] inline uint32_t joined_position(uint32_t e, uint64_t before) {
    const unsigned total = e & BITS_MASK;
    const unsigned extra = (e >> AUX_SHIFT) & AUX_MASK;
    const uint32_t base = (uint32_t{1} << (e >> POSITION_SYMBOL_SHIFT)) >> 1;
    static_assert(JOINED_ENTRY_MAX_BITS < BIT_BUFFER_BITS);
    return base + (static_cast<uint32_t>((before >> 1) >> (BIT_BUFFER_BITS - 1 - total)) & ((uint32_t{1} << extra) - 1));
}

// A match's position: its position code and the extra bits after it, consumed together. Entry:
// at least 31 valid bits. The result may be DICTIONARY_SIZE or more (damaged input); the caller
// checks it.
[[gnu::always_inline]] inline uint32_t decode_position(BitCursor& c, const uint32_t* pt) {
    uint32_t pe = pt[c.peek(POSITION_MAIN_BITS)];
    if (pe & SUBTABLE) {
        c.consume(POSITION_MAIN_BITS);
        pe = pt[(pe >> VALUE_SHIFT) + c.peek((pe >> AUX_SHIFT) & AUX_MASK)];
    }
    // The code's remaining bits and the extra bits go together; the extra bits are the low ones.
    const unsigned total = pe & BITS_MASK;
    const unsigned extra = (pe >> AUX_SHIFT) & AUX_MASK;
    const uint32_t position = (pe >> VALUE_SHIFT) + (c.peek_or_zero(total) & ((uint32_t{1} << extra) - 1));
    c.consume(total);
    return position;
}

// One match: its position (joined with the length, or decoded now), then the copy. Entry: e is a
// length entry and before the bit buffer before it, at least 31 valid bits, pos + length stays
// inside the output; with reach_before, the match may start before the output's first byte (see
// copy_match_at). false: a position beyond the dictionary (the bits are consumed, nothing is
// copied).
template <bool reach_before>
[[gnu::always_inline]] inline bool decode_match(BitCursor& c, const uint32_t* pt, uint32_t e, uint64_t before, uint8_t* window,
                                                std::size_t& pos) {
    const unsigned length = (e >> VALUE_SHIFT) & LENGTH_MASK;
    const uint32_t position = (e & WITH_POSITION) ? joined_position(e, before) : decode_position(c, pt);
    if (position >= DICTIONARY_SIZE) [[unlikely]]
        return false;
    copy_match_at<reach_before>(window, window + pos, position + 1, length);
    pos += length;
    return true;
}

// Most symbols run through here, up to three literals, or up to two literals and a match, per
// turn; the next literal/length entry is looked up before the match is copied.
// Entry assumptions of each turn: block_remaining >= 3 and pos + 2 + MAX_MATCH <= limit, so
// neither runs out inside the turn. Bit budget: a refill gives 56 bits; a literal takes at most
// 16, a length WITH_POSITION at most 26, a plain length 16 and its position (code and extra bits)
// 31; the turn refills before its third symbol, and before a position, when fewer are left.
// With reach_before, matches may start before window (the output's first byte). Returns true on a
// bad position.
template <bool reach_before>
[[gnu::always_inline]] inline bool decode_lz_fast(BitCursor& cursor, BitReader& br, const uint32_t* lt, const uint32_t* pt, uint8_t* window,
                    std::size_t& position_out, std::size_t limit, uint32_t& symbols_out) {
    constexpr uint32_t TURN_MAX_SYMBOLS = 3;
    constexpr std::size_t TURN_MAX = TURN_MAX_SYMBOLS - 1 + MAX_MATCH;
    constexpr unsigned POSITION_MAX_BITS = MAX_CODE_LENGTH + MAX_POSITION_EXTRA_BITS;
    static_assert(MAX_CODE_LENGTH + JOINED_ENTRY_MAX_BITS <= REFILLED_BITS &&
                  MAX_CODE_LENGTH + POSITION_MAX_BITS <= REFILLED_BITS,
                  "the first two symbols, and a position after the first, need no refill");
    if (symbols_out < TURN_MAX_SYMBOLS || position_out + TURN_MAX > limit) return false;
    // Local copies, so that they stay in registers: a byte stored into the window could alias
    // anything held in memory. The output goes through a pointer, which spares a register.
    BitCursor c = cursor;
    uint8_t* out = window + position_out;
    uint8_t* const out_end = window + limit - TURN_MAX;  // the last turn's start
    uint32_t block_remaining = symbols_out;
    br.refill(c);
    uint32_t e = lt[c.peek(LITERAL_LENGTH_MAIN_BITS)];
    do {
        uint64_t before = c.bits;
        if (e & SUBTABLE) {
            c.consume(LITERAL_LENGTH_MAIN_BITS);
            e = lt[(e >> VALUE_SHIFT) + c.peek((e >> AUX_SHIFT) & AUX_MASK)];
        }
        c.consume(e & BITS_MASK);
        if (e & LITERAL) {
            *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
            e = decode_entry(c, lt, before);
            if (e & LITERAL) {
                *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                block_remaining -= 3;
                if (c.count < JOINED_ENTRY_MAX_BITS) br.refill(c);
                e = decode_entry(c, lt, before);
                if (e & LITERAL) {
                    *out++ = static_cast<uint8_t>(e >> VALUE_SHIFT);
                    br.refill(c);
                    e = lt[c.peek(LITERAL_LENGTH_MAIN_BITS)];
                    continue;
                }
            } else {
                block_remaining -= 2;
            }
        } else {
            block_remaining -= 1;
        }
        const unsigned length = (e >> VALUE_SHIFT) & LENGTH_MASK;
        uint32_t position;
        if (e & WITH_POSITION) {
            position = joined_position(e, before);
        } else {
            if (c.count < POSITION_MAX_BITS) br.refill(c);
            position = decode_position(c, pt);
        }
        if (position >= DICTIONARY_SIZE) [[unlikely]] {
            cursor = c;
            return true;
        }
        br.refill(c);
        e = lt[c.peek(LITERAL_LENGTH_MAIN_BITS)];
        copy_match_at<reach_before>(window, out, position + 1, length);
        out += length;
    } while (block_remaining >= TURN_MAX_SYMBOLS && out <= out_end);
    cursor = c;
    position_out = static_cast<std::size_t>(out - window);
    symbols_out = block_remaining;
    return false;
}

// The rest, one symbol at a time, up to the block's last symbol, the block's end in the window or
// the member's end. Entry: pos < limit <= the end of the block being decoded (or pos >= limit:
// nothing to do), block_remaining > 0, and DICTIONARY_SIZE <= pos unless reach_before. Returns true
// on a bad position.
template <bool reach_before>
[[gnu::always_inline]] inline bool decode_lz_careful(BitCursor& cursor, BitReader& br, const uint32_t* lt, const uint32_t* pt, uint8_t* window,
                       std::size_t& position_out, std::size_t limit, uint32_t& symbols_out) {
    BitCursor c = cursor;
    std::size_t pos = position_out;
    uint32_t block_remaining = symbols_out;
    bool bad = false;
    while (block_remaining > 0 && pos < limit) {
        br.refill(c);
        uint64_t before;
        const uint32_t e = decode_entry(c, lt, before);
        --block_remaining;
        if (e & LITERAL) {
            window[pos++] = static_cast<uint8_t>(e >> VALUE_SHIFT);
        } else if (!decode_match<reach_before>(c, pt, e, before, window, pos)) {
            bad = true;
            break;
        }
    }
    cursor = c;
    position_out = pos;
    symbols_out = block_remaining;
    return bad;
}

}  // namespace

namespace {

// The decoder itself, built once for each processor kind (cpu.hpp) and for each output (window.hpp);
// all share the code.
struct LzHuffmanDecoder {
    template <Build build>
    [[gnu::always_inline]] static DecodeResult run(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
        return decode<build>(ws, p, in, OutputWindow(sink));
    }

    template <Build build>
    [[gnu::always_inline]] static DecodeResult run(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, uint8_t* out,
                                                   std::size_t* written) {
        return decode<build>(ws, p, in, OutputFlat(out, *written));
    }

    template <Build, class Output>
    [[gnu::always_inline]] static DecodeResult decode(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, Output out) {
        if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
        DecodeBuffers& b = *ws.buffers;
        BitReader br;
        br.init(b.input.data(), in, p);
        out.init(b);

        const uint32_t* const lt = b.literal_length_table.data();
        const uint32_t* const pt = b.position_table.data();
        uint8_t* const window = out.base;
        const uint64_t target = p.original_size;
        std::size_t pos = out.block_start;  // the next write index
        uint32_t block_remaining = 0;
        BitCursor c = br.cur;
        // The result, from the reader's state with cursor c.
        auto result = [&br](DecodeStatus s, BitCursor cursor) {
            br.cur = cursor;
            return DecodeResult{s, br.remaining(), br.stream.unread()};
        };
        // Whether the member has taken more than its allowance, with cursor c.
        auto past_allowance = [&br](BitCursor cursor) {
            br.cur = cursor;
            return br.past_allowance();
        };
        while (out.produced(pos) < target) {
            if (block_remaining == 0) {
                br.cur = c;
                const bool good = read_block_head(br, b, block_remaining);
                c = br.cur;
                if (!good) return result(DecodeStatus::BadTable, c);
            }
            // Symbols until the block ends, the window's block is full or the member is complete.
            const std::size_t limit = out.limit(target);
            bool bad;
            if (out.history_reachable())
                bad = decode_lz_fast<true>(c, br, lt, pt, window, pos, limit, block_remaining) ||
                      decode_lz_careful<true>(c, br, lt, pt, window, pos, limit, block_remaining);
            else
                bad = decode_lz_fast<false>(c, br, lt, pt, window, pos, limit, block_remaining) ||
                      decode_lz_careful<false>(c, br, lt, pt, window, pos, limit, block_remaining);
            if (bad) return result(DecodeStatus::BadTable, c);
            if (out.block_full(pos)) {
                if (past_allowance(c)) return result(DecodeStatus::DataRanOut, c);
                if (!out.flush_full(pos)) return result(DecodeStatus::Stopped, c);
            }
        }
        if (past_allowance(c)) return result(DecodeStatus::DataRanOut, c);
        out.flush_last(pos);
        return result(DecodeStatus::Done, c);
    }
};

}  // namespace

DecodeResult decode_lz_huffman_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return run_portable_build<LzHuffmanDecoder>(ws, p, in, sink);
}

DecodeResult decode_lz_huffman(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return run_best_build<LzHuffmanDecoder>(ws, p, in, sink);
}

DecodeResult decode_lz_huffman_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                                    std::size_t& written, bool portable) {
    if (portable) return run_portable_build<LzHuffmanDecoder>(ws, p, in, out.data(), &written);
    return run_best_build<LzHuffmanDecoder>(ws, p, in, out.data(), &written);
}

}  // namespace oku
