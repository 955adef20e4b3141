// Whether the processor has the bit instructions that the packed decoders' second build uses, and
// the one place where a decoder's two builds are made and picked.
//
// On x86-64 the packed decoders are built twice: for the baseline processor, and for one with the
// BMI1, BMI2, LZCNT and MOVBE extensions (shifts by a register count without flag updates, leading
// zero counts, byte-swapping loads), which makes the bit reader's steps cheaper. decode_lz_huffman
// and decode_fast pick the second build when the processor has them; the *_portable entry points
// always run the first. Elsewhere there is one build.
//
// Assumes: a decoder's body is an always_inline function, so that each build compiles it anew
// with its own instructions.
#pragma once

#include "decode/decoder.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OKU_BIT_EXTENSIONS 1
#define OKU_BIT_EXTENSIONS_TARGET __attribute__((target("bmi,bmi2,lzcnt,movbe")))
#else
#define OKU_BIT_EXTENSIONS 0
#define OKU_BIT_EXTENSIONS_TARGET
#endif

namespace oku {

// true when the second build can run here (asked of the processor once).
bool cpu_has_bit_extensions();

// A packed decoder's body: the whole decoding of one member.
using DecoderBody = DecodeResult(DecodeWorkspace&, const MemberParams&, ByteSource, BlockSink);

// The body built for the baseline processor.
template <DecoderBody* Body>
DecodeResult run_portable_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    return Body(ws, p, in, sink);
}

#if OKU_BIT_EXTENSIONS
// The body built for a processor with the bit extensions.
template <DecoderBody* Body>
OKU_BIT_EXTENSIONS_TARGET DecodeResult run_extended_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in,
                                                          BlockSink sink) {
    return Body(ws, p, in, sink);
}
#endif

// The best build of the body that this processor can run.
template <DecoderBody* Body>
DecodeResult run_best_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
#if OKU_BIT_EXTENSIONS
    if (cpu_has_bit_extensions()) return run_extended_build<Body>(ws, p, in, sink);
#endif
    return run_portable_build<Body>(ws, p, in, sink);
}

}  // namespace oku
