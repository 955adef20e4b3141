// The program's entry: one whole run, from the words after the program name to the exit code.
#pragma once

#include <string>
#include <vector>

#include "run/run.hpp"

namespace oku {

// How a run ended.
struct RunOutcome {
    int exit_code = 0;
    // A write found the reader of its output gone (standard output or error, a FIFO): the run
    // ended quietly, as a break ends it. The program's own process then ends by SIGPIPE, as a
    // pipeline expects; a process that runs runs of its own (a test, a fuzz target) goes on.
    bool output_closed = false;
    // Members whose decoding was done ahead on the second thread and replayed.
    int members_decoded_ahead = 0;
    // Members decoded on a second thread while the run wrote them.
    int members_streamed = 0;
};

// Runs the program once with the given words (argument 0 excluded). Every end of the run (fatal
// error, break, the answer Quit) comes back here and goes through the exit handler, so a caller
// may run many runs in one process.
RunOutcome run_program_outcome(const std::vector<std::string>& args, const RunIo& io = {});
// The same, the exit code alone.
int run_program(const std::vector<std::string>& args, const RunIo& io = {});

}  // namespace oku
