// Fuzz target: parse_basic_header on arbitrary bytes as a basic header.
#include <cstdio>
#include <cstdlib>

#include "layer_fuzz_cases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = okufuzz::check_header(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "header_fuzz: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
