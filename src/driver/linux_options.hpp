// The two options a Linux user expects of every program, --help and --version. They are
// answered before the run starts, and only as the first word after the program name: no command
// line of the DOS program begins with either word (each would be an invalid switch), so every
// command line it accepted keeps its meaning. -? and a bare "oku" still end with "No help".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace oku {

// When the first word is "--help" or "--version", prints the answer to standard output and
// returns the exit code (0, or 5 when standard output cannot be written); otherwise nothing.
std::optional<int> answer_linux_option(const std::vector<std::string>& args);

}  // namespace oku
