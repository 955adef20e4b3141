// Fuzz target: the fast decoder (method 4) on arbitrary streams, beside its reference (see
// layer_fuzz_cases.hpp for the input).
#include <cstdio>
#include <cstdlib>

#include "layer_fuzz_cases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = okufuzz::check_packed(data, size, 4);
    if (!fault.empty()) {
        std::fprintf(stderr, "fast_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
