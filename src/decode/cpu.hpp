// Whether the processor has the bit instructions that the packed decoders' second build uses.
//
// On x86-64 the packed decoders are built twice: for the baseline processor, and for one with the
// BMI1, BMI2, LZCNT and MOVBE extensions (shifts by a register count without flag updates, leading
// zero counts, byte-swapping loads), which makes the bit reader's steps cheaper. decode_lz_huffman
// and decode_fast pick the second build when the processor has them; the *_portable entry points
// always run the first. Elsewhere there is one build.
#pragma once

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

}  // namespace oku
