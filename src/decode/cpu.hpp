// Whether the processor has the bit instructions that the packed decoders' second build uses, and
// the one place where a decoder's two builds are made and picked.
//
// On x86-64 the packed decoders are built twice: for the baseline processor, and for one with the
// BMI1, BMI2, LZCNT and MOVBE extensions (shifts by a register count without flag updates, leading
// zero counts, byte-swapping loads), which makes the bit reader's steps cheaper. decode_lz_huffman
// and decode_fast pick the second build when the processor has them; the *_portable entry points
// always run the first. Elsewhere there is one build.
//
// Assumes: a decoder's body is always inlined, so that each build compiles it anew with its own
// instructions.
#pragma once

#include <cstdint>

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

// Which instructions a decoder's body is compiled for.
enum class Build { Portable, Extended };

#if OKU_BIT_EXTENSIONS
// The bits of v under mask, packed together at the bottom in their order (the BMI2 instruction
// PEXT). Only for code of Build::Extended, which runs only where the processor has it.
[[gnu::always_inline]] inline uint64_t extract_bits(uint64_t v, uint64_t mask) {
    uint64_t packed;
    asm("pext %2, %1, %0" : "=r"(packed) : "r"(v), "r"(mask));
    return packed;
}
#endif

// A decoder is a type with members
//     template <Build> static DecodeResult run(DecodeWorkspace&, const MemberParams&, ByteSource, Output);
// declared always_inline, one for each output (a BlockSink, or a flat buffer): the whole decoding
// of one member. The templates below compile it once for each build.

// The body built for the baseline processor.
template <class Decoder, class... Args>
DecodeResult run_portable_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, Args... out) {
    return Decoder::template run<Build::Portable>(ws, p, in, out...);
}

#if OKU_BIT_EXTENSIONS
// The body built for a processor with the bit extensions.
template <class Decoder, class... Args>
OKU_BIT_EXTENSIONS_TARGET DecodeResult run_extended_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in,
                                                          Args... out) {
    return Decoder::template run<Build::Extended>(ws, p, in, out...);
}
#endif

// The best build of the body that this processor can run.
template <class Decoder, class... Args>
DecodeResult run_best_build(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, Args... out) {
#if OKU_BIT_EXTENSIONS
    if (cpu_has_bit_extensions()) return run_extended_build<Decoder>(ws, p, in, out...);
#endif
    return run_portable_build<Decoder>(ws, p, in, out...);
}

}  // namespace oku
