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
#include "decode/decoder.hpp"
#include "decode/lz_format.hpp"
#include "decode/window.hpp"
#include "decode/workspace.hpp"

namespace oku {

DecodeResult decode_fast(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    DecodeBuffers& b = *ws.buffers;
    BitReader br;
    br.init(b.input.data(), in, p);
    OutputWindow out;
    out.init(b.window.data());
    sink.progress(0);
    auto result = [&](DecodeStatus s) { return DecodeResult{s, br.remaining(), br.stream.unread()}; };

    uint8_t* const window = out.base;
    const uint64_t target = p.original_size;
    uint64_t count = 0;
    std::size_t pos = out.pos;
    // Entry assumptions of each turn: DICTIONARY_SIZE <= pos < 2 * DICTIONARY_SIZE; the refill
    // gives the 31 bits an item can need.
    while (count < target) {
        br.refill();
        if (!(br.bits >> 63)) {
            // Length value 0: a literal, its 8 bits after the 0.
            window[pos++] = static_cast<uint8_t>(br.bits >> (63 - FAST_LITERAL_BITS));
            br.consume(1 + FAST_LITERAL_BITS);
            ++count;
        } else {
            const unsigned k = std::min<unsigned>(std::countl_one(br.bits), FAST_LENGTH_MAX_ONES);
            br.consume(k + (k < FAST_LENGTH_MAX_ONES));
            const uint32_t value = ((uint32_t{1} << k) - 1) + static_cast<uint32_t>(br.bits >> (64 - k));
            br.consume(k);
            const unsigned length = value + FAST_MATCH_BIAS;
            count += length;
            const unsigned kp = std::min<unsigned>(std::countl_one(br.bits), FAST_POSITION_MAX_ONES);
            br.consume(kp + (kp < FAST_POSITION_MAX_ONES));
            const unsigned field_bits = FAST_POSITION_BASE_BITS + kp;
            const uint32_t position =
                ((uint32_t{1} << field_bits) - 512) + static_cast<uint32_t>(br.bits >> (64 - field_bits));
            br.consume(field_bits);
            copy_match(window + pos, position + 1, length);
            pos += length;
        }
        if (pos >= 2 * DICTIONARY_SIZE) {
            out.pos = pos;
            out.count = count;
            if (!out.flush_full(sink)) return result(DecodeStatus::Stopped);
            pos = out.pos;
        }
    }
    out.pos = pos;
    out.flush_last(sink);
    return result(DecodeStatus::Done);
}

}  // namespace oku
