// The two options a Linux user expects of every program, --help and --version. They are
// answered before the run starts, and only as the first word after the program name: no command
// line of the DOS program begins with either word (each would be an invalid switch), so every
// command line it accepted keeps its meaning. -? and a bare "oku" still end with "No help".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oku {

// When the first word is "--help" or "--version", prints the answer to standard output and
// returns the exit code (0, or 5 when standard output cannot be written); otherwise nothing.
std::optional<int> answer_linux_option(const std::vector<std::string>& args);

// The code page that member names and comments are read in: --codepage=N, taken off the command
// line wherever it stands before a "--" word (no DOS switch begins with "--"; after "--" every
// word is a name), else the environment variable OKU_CODEPAGE, else 437.
constexpr std::string_view CODE_PAGE_OPTION = "--codepage";
constexpr std::string_view CODE_PAGE_VARIABLE = "OKU_CODEPAGE";
struct CodePageChoice {
    int page = 0;             // a known code page, or 0 when the text names none
    std::string text;         // what the user gave, for the message
};
CodePageChoice take_code_page_option(std::vector<std::string>& args, const std::optional<std::string>& variable);

// The number of threads that decode members: --threads=N, taken off the command line as
// --codepage is, else the environment variable OKU_THREADS, else as many as the processors this
// process may run on. 1 decodes every member on the run's own thread.
constexpr std::string_view THREADS_OPTION = "--threads";
constexpr std::string_view THREADS_VARIABLE = "OKU_THREADS";
constexpr unsigned THREADS_MAX = 256;
struct ThreadsChoice {
    unsigned count = 0;       // 1 to THREADS_MAX, or 0 when the text is no such number
    std::string text;         // what the user gave, for the message
};
ThreadsChoice take_threads_option(std::vector<std::string>& args, const std::optional<std::string>& variable,
                                  unsigned processors);

// --json, taken off the command line as --codepage is: true when it was there. Commands l, v and
// t then write JSON lines to standard output (archive/json_listing.hpp).
constexpr std::string_view JSON_OPTION = "--json";
bool take_json_option(std::vector<std::string>& args);

}  // namespace oku
