// Fuzz target: the stored copy on arbitrary bytes (see layer_fuzz_cases.hpp for the input).
#include <cstdio>
#include <cstdlib>

#include "layer_fuzz_cases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = okufuzz::check_stored(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "stored_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
