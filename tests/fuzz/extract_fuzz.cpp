// Fuzz target: whole extraction runs (E and X, with and without a base directory, a few switch
// sets, with one thread and with several) of arbitrary bytes as the archive file, in a sandbox with links out of the target; what
// the first byte chooses and what is checked is described in extract_fuzz_case.hpp. A fault
// aborts with its description. Build with ./dev.sh fuzz (clang, libFuzzer, AddressSanitizer,
// UndefinedBehaviorSanitizer); run from a fixed directory, as the runs change the working
// directory and come back to it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract_fuzz_case.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static okufuzz::ExtractSandbox sandbox;
    const std::string fault = sandbox.run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "extract fuzz: %s\n", fault.c_str());
        sandbox.remove();
        std::abort();
    }
    return 0;
}
