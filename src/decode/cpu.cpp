// The processor's answer, from the CPUID instruction: leaf 7 for BMI1 and BMI2, leaf 1 for
// MOVBE, leaf 0x80000001 for LZCNT.
#include "decode/cpu.hpp"

#if OKU_BIT_EXTENSIONS
#include <cpuid.h>
#endif

namespace oku {

bool cpu_has_bit_extensions() {
#if OKU_BIT_EXTENSIONS
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < 7) return false;
        __cpuid_count(7, 0, a, b, c, d);
        const bool bmi = (b & (1u << 3)) != 0, bmi2 = (b & (1u << 8)) != 0;
        __cpuid(1, a, b, c, d);
        const bool movbe = (c & (1u << 22)) != 0;
        if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000001u) return false;
        __cpuid(0x80000001u, a, b, c, d);
        const bool lzcnt = (c & (1u << 5)) != 0;
        return bmi && bmi2 && movbe && lzcnt;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace oku
