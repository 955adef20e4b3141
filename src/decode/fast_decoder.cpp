// Method 4: LZ77 over the 26624-byte dictionary with fixed prefix codes (layout in lz_format.hpp).
// Every bit pattern decodes and every position lies inside the dictionary, so there is no error
// path: damage shows only in the caller's CRC and remaining checks.
//
// Decoding runs while fewer than original_size bytes have been produced (unsigned 64-bit
// comparison); the last match is written whole. Full blocks go to the sink as they fill, each after
// its progress report; the last, partial block follows without one.
#include <algorithm>
#include <bit>

#include "decode/bit_reader.hpp"
#include "decode/cpu.hpp"
#include "decode/decoder.hpp"
#include "decode/lz_format.hpp"
#include "decode/window.hpp"
#include "decode/workspace.hpp"

namespace oku {
namespace {

// One item: a literal, or a match's length, position and copy. Entry: at least 31 valid bits;
// DICTIONARY_SIZE <= pos and pos + 256 stays inside the window.
[[gnu::always_inline]] inline void decode_item(BitCursor& c, uint8_t* window, std::size_t& pos) {
    if (!(c.bits >> 63)) {
        // Length value 0: a literal, its 8 bits after the 0.
        window[pos++] = static_cast<uint8_t>(c.bits >> (63 - FAST_LITERAL_BITS));
        c.consume(1 + FAST_LITERAL_BITS);
        return;
    }
    // Leading 1 bits, at most 7: a 0 planted after the seventh bit ends the count.
    const unsigned k = static_cast<unsigned>(__builtin_clzll(~c.bits | (uint64_t{1} << (63 - FAST_LENGTH_MAX_ONES))));
    c.consume(k + (k < FAST_LENGTH_MAX_ONES));
    const unsigned length = ((1u << k) - 1) + c.peek(k) + FAST_MATCH_BIAS;  // k >= 1 here
    c.consume(k);
    const unsigned kp = static_cast<unsigned>(__builtin_clzll(~c.bits | (uint64_t{1} << (63 - FAST_POSITION_MAX_ONES))));
    c.consume(kp + (kp < FAST_POSITION_MAX_ONES));
    const unsigned field_bits = FAST_POSITION_BASE_BITS + kp;
    const uint32_t position = ((1u << field_bits) - 512) + c.peek(field_bits);
    c.consume(field_bits);
    copy_match(window + pos, position + 1, length);
    pos += length;
}

}  // namespace

namespace {

// The decoder itself, built once for each processor kind by the entry points below.
[[gnu::always_inline]] inline DecodeResult fast_body(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    DecodeBuffers& b = *ws.buffers;
    BitReader br;
    br.init(b.input.data(), in, p);
    OutputWindow out;
    out.init(b.window.data());
    sink.progress(0);

    uint8_t* const window = out.base;
    const uint64_t target = p.original_size;
    uint64_t flushed = 0;  // bytes in the blocks handed on and moved out of the window
    std::size_t pos = DICTIONARY_SIZE;
    BitCursor c = br.cur;
    auto result = [&](DecodeStatus s) {
        br.cur = c;
        return DecodeResult{s, br.remaining(), br.stream.unread()};
    };
    // Bytes produced: flushed + (pos - DICTIONARY_SIZE), a match counted whole.
    while (flushed + (pos - DICTIONARY_SIZE) < target) {
        // Items until the window's block is full or the member is complete.
        const std::size_t limit = DICTIONARY_SIZE + static_cast<std::size_t>(std::min<uint64_t>(DICTIONARY_SIZE, target - flushed));
        // Most items: after each refill, items while 31 bits (the most one takes) are left, at most
        // four (each takes 9 bits or more of the 63), so pos grows by at most 4 * 256 per refill.
        constexpr std::size_t REFILL_MAX_OUTPUT = 4 * MAX_MATCH;
        static_assert((63 - FAST_MAX_ITEM_BITS) / (1 + FAST_LITERAL_BITS) + 1 <= 4);
        while (pos + REFILL_MAX_OUTPUT <= limit) {
            br.refill(c);
            do {
                decode_item(c, window, pos);
            } while (c.count >= FAST_MAX_ITEM_BITS);
        }
        // The rest, one item per refill, up to the limit.
        while (pos < limit) {
            br.refill(c);
            decode_item(c, window, pos);
        }
        if (pos >= 2 * DICTIONARY_SIZE) {
            out.pos = pos;
            out.count = flushed + (pos - DICTIONARY_SIZE);
            if (!out.flush_full(sink)) return result(DecodeStatus::Stopped);
            pos = out.pos;
            flushed += DICTIONARY_SIZE;
        }
    }
    out.pos = pos;
    out.flush_last(sink);
    return result(DecodeStatus::Done);
}

}  // namespace

DecodeResult decode_fast_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return fast_body(ws, p, in, sink);
}

#if OKU_BIT_EXTENSIONS
namespace {
OKU_BIT_EXTENSIONS_TARGET DecodeResult decode_fast_extended(DecodeWorkspace& ws, const MemberParams& p, ByteSource in,
                                                   BlockSink sink) {
    return fast_body(ws, p, in, sink);
}
}  // namespace
#endif

DecodeResult decode_fast(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
#if OKU_BIT_EXTENSIONS
    if (cpu_has_bit_extensions()) return decode_fast_extended(ws, p, in, sink);
#endif
    return decode_fast_portable(ws, p, in, sink);
}

}  // namespace oku
