// Method 4: LZ77 over the 26624-byte dictionary with fixed prefix codes (layout in lz_format.hpp).
// Every bit pattern decodes and every position lies inside the dictionary, so there are no bad
// tables: damage shows in the caller's CRC and remaining checks, or, when the member needs far
// more bytes than it holds, as DataRanOut.
//
// Decoding runs while fewer than original_size bytes have been produced (unsigned 64-bit
// comparison); the last match is written whole. Full blocks go to the sink as they fill, each after
// its progress report; the last, partial block follows without one. Before each of them the bytes
// taken are checked against compressed_size and its allowance. Decoded into a flat buffer instead
// (decode_member_into), the same points only check the allowance.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "decode/bit_reader.hpp"
#include "decode/cpu.hpp"
#include "decode/decoder.hpp"
#include "decode/lz_format.hpp"
#include "decode/window.hpp"
#include "decode/workspace.hpp"

namespace oku {
namespace {

// Literals in a row: each is a 0 and 8 bits, so the i-th of a run starts at bit 63 - 9 i of the
// bit buffer. One look at those bits decodes up to FAST_LITERAL_RUN of them.
constexpr unsigned FAST_LITERAL_ITEM_BITS = 1 + FAST_LITERAL_BITS;
constexpr unsigned FAST_LITERAL_RUN = 6;
static_assert(FAST_LITERAL_RUN * FAST_LITERAL_ITEM_BITS <= REFILLED_BITS && FAST_LITERAL_RUN <= 8);
// The first bit of each of the run's items; a 1 there starts a match.
constexpr uint64_t FAST_ITEM_HEADS = [] {
    uint64_t m = 0;
    for (unsigned i = 0; i < FAST_LITERAL_RUN; ++i) m |= uint64_t{1} << (63 - FAST_LITERAL_ITEM_BITS * i);
    return m;
}();
// A 1 planted just after the run's last item, so that a run of FAST_LITERAL_RUN literals counts as
// ending there.
constexpr uint64_t FAST_RUN_END = uint64_t{1} << (63 - FAST_LITERAL_ITEM_BITS * FAST_LITERAL_RUN);

// The bits of the run's literals: the 8 after each item's first bit.
constexpr uint64_t FAST_RUN_LITERALS = [] {
    uint64_t m = 0;
    for (unsigned i = 0; i < FAST_LITERAL_RUN; ++i)
        m |= uint64_t{0xFF} << (63 - FAST_LITERAL_ITEM_BITS * i - FAST_LITERAL_BITS);
    return m;
}();

// The literals at the head of the bit buffer, at most FAST_LITERAL_RUN, written to dst and their
// bits consumed; returns how many. Entry: at least 54 valid bits; dst has 8 bytes of room (the
// bytes past the literals are scratch for later items).
template <Build build>
[[gnu::always_inline]] inline unsigned decode_literal_run(BitCursor& c, uint8_t* dst) {
    // Every leading zero of the heads is one literal; the count of leading zeros is 9 per literal.
    const unsigned zeros = static_cast<unsigned>(__builtin_clzll((c.bits & FAST_ITEM_HEADS) | FAST_RUN_END));
    const unsigned n = (zeros * 57) >> 9;  // zeros / 9 for zeros = 0, 9, ..., 54
    static_assert(((FAST_LITERAL_ITEM_BITS * FAST_LITERAL_RUN * 57) >> 9) == FAST_LITERAL_RUN);
    // The run's bytes in stream order, the first in the lowest byte of memory.
    uint64_t bytes = 0;
    if constexpr (build == Build::Extended) {
#if OKU_BIT_EXTENSIONS
        // Packed, the first literal in the highest byte of the 48 bits: move them to the top and
        // swap them into memory order (x86-64 is little-endian).
        bytes = __builtin_bswap64(extract_bits(c.bits, FAST_RUN_LITERALS) << (64 - 8 * FAST_LITERAL_RUN));
#endif
    } else {
        for (unsigned i = 0; i < FAST_LITERAL_RUN; ++i)
            bytes |= ((c.bits >> (63 - FAST_LITERAL_ITEM_BITS * i - FAST_LITERAL_BITS)) & 0xFF) << (8 * i);
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    }
    std::memcpy(dst, &bytes, 8);
    c.consume(zeros);
    return n;
}

// The head of a match in one look: the length value and the position's prefix, when together they
// take at most FAST_HEAD_BITS bits (length values up to 14 with every position prefix, up to 30
// with the two shortest: the common short matches). An entry holds the head's bits, the position
// field's width and the match length; 0 means the head is longer, or the bits start a literal.
constexpr unsigned FAST_HEAD_BITS = 11;
constexpr uint32_t HEAD_BITS_MASK = 0x1F;
constexpr unsigned HEAD_FIELD_SHIFT = 8;
constexpr uint32_t HEAD_FIELD_MASK = 0xF;
constexpr unsigned HEAD_LENGTH_SHIFT = 16;
static_assert(FAST_HEAD_BITS <= HEAD_BITS_MASK && FAST_POSITION_BASE_BITS + FAST_POSITION_MAX_ONES <= HEAD_FIELD_MASK &&
              HEAD_FIELD_SHIFT + 4 <= HEAD_LENGTH_SHIFT);
constexpr std::array<uint32_t, std::size_t{1} << FAST_HEAD_BITS> FAST_HEADS = [] {
    std::array<uint32_t, std::size_t{1} << FAST_HEAD_BITS> table{};
    for (uint32_t index = 0; index < table.size(); ++index) {
        const auto bit = [index](unsigned at) { return (index >> (FAST_HEAD_BITS - 1 - at)) & 1; };
        unsigned k = 0;
        while (k < FAST_LENGTH_MAX_ONES && k < FAST_HEAD_BITS && bit(k)) ++k;
        const unsigned length_bits = k + (k < FAST_LENGTH_MAX_ONES) + k;
        if (k == 0 || length_bits > FAST_HEAD_BITS) continue;
        uint32_t field = 0;
        for (unsigned i = 0; i < k; ++i) field = field << 1 | bit(k + 1 + i);  // after the 1s and the 0
        unsigned kp = 0;
        while (kp < FAST_POSITION_MAX_ONES && length_bits + kp < FAST_HEAD_BITS && bit(length_bits + kp)) ++kp;
        const unsigned head_bits = length_bits + kp + (kp < FAST_POSITION_MAX_ONES);
        if (head_bits > FAST_HEAD_BITS) continue;  // the position's prefix runs past the index
        const uint32_t length = (uint32_t{1} << k) - 1 + field + FAST_MATCH_BIAS;
        table[index] = head_bits | (FAST_POSITION_BASE_BITS + kp) << HEAD_FIELD_SHIFT | length << HEAD_LENGTH_SHIFT;
    }
    return table;
}();

// One match, its length value's first bit already known to be 1: length, position and copy.
// Entry: at least 31 valid bits; pos + 256 stays inside the output, and DICTIONARY_SIZE <= pos
// unless reach_before (the match may then start before the output's first byte: copy_match_at).
template <bool reach_before>
[[gnu::always_inline]] inline void decode_match(BitCursor& c, uint8_t* window, std::size_t& pos) {
    const uint32_t head = FAST_HEADS[c.peek(FAST_HEAD_BITS)];
    unsigned length, field_bits;
    if (head != 0) [[likely]] {
        c.consume(head & HEAD_BITS_MASK);
        field_bits = (head >> HEAD_FIELD_SHIFT) & HEAD_FIELD_MASK;
        length = head >> HEAD_LENGTH_SHIFT;
    } else {
        // Leading 1 bits, at most 7: a 0 planted after the seventh bit ends the count.
        const unsigned k = static_cast<unsigned>(__builtin_clzll(~c.bits | (uint64_t{1} << (63 - FAST_LENGTH_MAX_ONES))));
        c.consume(k + (k < FAST_LENGTH_MAX_ONES));
        length = ((1u << k) - 1) + c.peek(k) + FAST_MATCH_BIAS;  // k >= 1 here
        c.consume(k);
        const unsigned kp = static_cast<unsigned>(__builtin_clzll(~c.bits | (uint64_t{1} << (63 - FAST_POSITION_MAX_ONES))));
        c.consume(kp + (kp < FAST_POSITION_MAX_ONES));
        field_bits = FAST_POSITION_BASE_BITS + kp;
    }
    const uint32_t position = ((1u << field_bits) - 512) + c.peek(field_bits);
    c.consume(field_bits);
    copy_match_at<reach_before>(window, window + pos, position + 1, length);
    pos += length;
}

// One item: a literal, or a match's length, position and copy. Entry: as decode_match's.
template <bool reach_before>
[[gnu::always_inline]] inline void decode_item(BitCursor& c, uint8_t* window, std::size_t& pos) {
    if (!(c.bits >> 63)) {
        // Length value 0: a literal, its 8 bits after the 0.
        window[pos++] = static_cast<uint8_t>(c.bits >> (63 - FAST_LITERAL_BITS));
        c.consume(1 + FAST_LITERAL_BITS);
        return;
    }
    decode_match<reach_before>(c, window, pos);
}

}  // namespace

namespace {

// Items until the block's limit: most in turns of a run of up to six literals after a refill and,
// when it ends before six, the match that ends it, refilled first when fewer bits are left than a
// match can take (at most 5 + 256 bytes per turn); the rest one item per refill. Entry: as
// decode_match's for every item before the limit.
template <Build build, bool reach_before>
[[gnu::always_inline]] inline void decode_items(BitCursor& c, BitReader& br, uint8_t* window, std::size_t& pos,
                                                std::size_t limit) {
    constexpr std::size_t TURN_MAX_OUTPUT = FAST_LITERAL_RUN - 1 + MAX_MATCH;
    static_assert(TURN_MAX_OUTPUT >= 8, "the literal run's 8-byte store ends before the limit");
    while (pos + TURN_MAX_OUTPUT <= limit) {
        br.refill(c);
        const unsigned n = decode_literal_run<build>(c, window + pos);
        pos += n;
        if (n == FAST_LITERAL_RUN) continue;
        if (c.count < FAST_MAX_ITEM_BITS) br.refill(c);
        decode_match<reach_before>(c, window, pos);
    }
    while (pos < limit) {
        br.refill(c);
        decode_item<reach_before>(c, window, pos);
    }
}

// The decoder itself, built once for each processor kind (cpu.hpp) and for each output (window.hpp).
struct FastDecoder {
    template <Build build>
    [[gnu::always_inline]] static DecodeResult run(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
        return decode<build>(ws, p, in, OutputWindow(sink));
    }

    template <Build build>
    [[gnu::always_inline]] static DecodeResult run(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, uint8_t* out,
                                                   std::size_t* written) {
        return decode<build>(ws, p, in, OutputFlat(out, *written));
    }

    template <Build build, class Output>
    [[gnu::always_inline]] static DecodeResult decode(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, Output out) {
        if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
        DecodeBuffers& b = *ws.buffers;
        BitReader br;
        br.init(b.input.data(), in, p);
        out.init(b);

        uint8_t* const window = out.base;
        const uint64_t target = p.original_size;
        std::size_t pos = out.block_start;  // the next write index
        BitCursor c = br.cur;
        auto result = [&](DecodeStatus s) {
            br.cur = c;
            return DecodeResult{s, br.remaining(), br.stream.unread()};
        };
        auto past_allowance = [&] {
            br.cur = c;
            return br.past_allowance();
        };
        while (out.produced(pos) < target) {
            // Items until the window's block is full or the member is complete.
            const std::size_t limit = out.limit(target);
            if (out.history_reachable())
                decode_items<build, true>(c, br, window, pos, limit);
            else
                decode_items<build, false>(c, br, window, pos, limit);
            if (out.block_full(pos)) {
                if (past_allowance()) return result(DecodeStatus::DataRanOut);
                if (!out.flush_full(pos)) return result(DecodeStatus::Stopped);
            }
        }
        if (past_allowance()) return result(DecodeStatus::DataRanOut);
        out.flush_last(pos);
        return result(DecodeStatus::Done);
    }
};

}  // namespace

DecodeResult decode_fast_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return run_portable_build<FastDecoder>(ws, p, in, sink);
}

DecodeResult decode_fast(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return run_best_build<FastDecoder>(ws, p, in, sink);
}

DecodeResult decode_fast_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                              std::size_t& written, bool portable) {
    if (portable) return run_portable_build<FastDecoder>(ws, p, in, out.data(), &written);
    return run_best_build<FastDecoder>(ws, p, in, out.data(), &written);
}

}  // namespace oku
