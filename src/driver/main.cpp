// The process entry: hands the command line to the program and returns its exit code.
#include <string>
#include <vector>

#include "driver/entry.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return oku::run_program(args);
}
