// The process entry: answers --help and --version, otherwise hands the command line to the
// program and returns its exit code.
#include <optional>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/linux_options.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    if (const std::optional<int> code = oku::answer_linux_option(args)) return *code;
    return oku::run_program(args);
}
