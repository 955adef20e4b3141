// The process entry: makes sure the standard descriptors are there, answers --help and
// --version, otherwise hands the command line to the program and returns its exit code (or
// ends by SIGPIPE when the reader of its output went away).
#include <optional>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/linux_options.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

// Exit code when even /dev/null cannot stand in for a closed standard descriptor.
constexpr int NO_STANDARD_DESCRIPTORS = 2;

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard descriptor would otherwise be given to the
    // first file the program opens, and the listing would be written into the index file, or
    // the answers to questions read from the archive.
    if (!oku::platform::open_standard_descriptors()) return NO_STANDARD_DESCRIPTORS;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (const std::optional<int> code = oku::answer_linux_option(args)) return *code;
    const oku::RunOutcome outcome = oku::run_program_outcome(args);
    // Output whose reader has gone ends the process by SIGPIPE, as it ends cat or gzip -dc, once
    // the run has cleaned up.
    if (outcome.output_closed) oku::platform::raise_output_closed();
    return outcome.exit_code;
}
