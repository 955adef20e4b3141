// The program's entry: one whole run, from the words after the program name to the exit code.
#pragma once

#include <string>
#include <vector>

#include "driver/run.hpp"

namespace oku {

// Runs the program once with the given words (argument 0 excluded) and returns the exit code.
// Every end of the run (fatal error, break, the answer Quit) comes back here and goes through
// the exit handler, so a caller may run many runs in one process.
int run_program(const std::vector<std::string>& args, const RunIo& io = {});

}  // namespace oku
