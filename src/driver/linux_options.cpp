// --help and --version: a short usage summary and the version line, written to standard output.
#include "driver/linux_options.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "driver/version.hpp"
#include "platform/codepage.hpp"

namespace oku {
namespace {

// Exit code of a failed write, the code of "Can't write file. Disk full?".
constexpr int WRITE_FAILED_CODE = 5;

// The text --help writes in one piece through print; a failed write of it exits with 5, the code
// this text itself gives for disk full.
constexpr std::string_view USAGE =
    "Usage: oku [switches] command archive [base-directory/] [names] [!listfile]\n"
    "       oku --help | --version\n"
    "\n"
    "Commands (either case):\n"
    "  l  list members                 v  list members in detail\n"
    "  e  extract without directories  x  extract with their directories\n"
    "  p  print to standard output     s  show page by page\n"
    "  t  test by their CRC-32         w  search their text for strings\n"
    "  b  extract each member to OKUTEMP.$$$ and run a command on it\n"
    "  i  check this program file for damage\n"
    "\n"
    "The archive name may hold wildcards; \".OKU\" is added when it has no extension\n"
    "(a trailing dot means none). Names may hold wildcards; !FILE reads names from\n"
    "the list file FILE, one a line.\n"
    "\n"
    "Switches ('-' only; a word beginning with '/' is a path; -- ends the switches):\n"
    "  -y            answer yes to every question\n"
    "  -n            never replace an existing file\n"
    "  -u            replace an existing file only by a newer member\n"
    "  -f            extract only over files that exist\n"
    "  -g<password>  the password of garbled members (-g? asks for it)\n"
    "  -x<name>      exclude members by name or wildcard (-x!FILE: names from FILE)\n"
    "  -r            also search subdirectories for the archive name\n"
    "  -v            the archive is a set of volumes\n"
    "  -jp           pause after each screen of text\n"
    "  -jq<text>     the answer to the command's prompt (strings of w, command of b)\n"
    "Default switches come from the environment variable OKU_SW.\n"
    "\n"
    "  --codepage=N  the code page of the names in the archive: 437 (the default),\n"
    "                850, 852, 866 or 932 (or the environment variable OKU_CODEPAGE)\n"
    "  --json        l, v, t: one JSON line per archive; messages to standard error\n"
    "  --threads=N   the threads that decode members, 1 to 256 (or OKU_THREADS);\n"
    "                by default the processors it may use. 1 decodes every member on\n"
    "                the run's own thread; the output is the same whatever the count\n"
    "\n"
    "Exit codes: 0 success, 1 warning, 2 fatal error or break, 3 CRC error,\n"
    "4 violated security envelope, 5 disk full, 6 a file cannot be opened,\n"
    "7 command-line error, 8 out of memory.\n"
    "\n"
    "Every command and switch is described in the manual page: man oku\n";

// Both the fwrite count and fflush are checked, so a short write or a failing flush (a full disk,
// a closed pipe) gives the message on standard error and 5; only a complete, flushed write returns
// 0.
int print(std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    std::fputs("\nCan't write file. Disk full?\n", stderr);
    return WRITE_FAILED_CODE;
}

// The value of the last --NAME=VALUE (or bare --NAME: an empty value) among the words before a
// "--" word, each of them taken off; nothing when there is none.
std::optional<std::string> take_valued_option(std::vector<std::string>& args, std::string_view name) {
    // Holds the last match, so "--threads=2 --threads=4" yields "4" and both words are taken off
    // the command line.
    std::optional<std::string> given;
    // i moves on only past a kept word; after an erase the next word has moved into place i, so i
    // stays.
    for (std::size_t i = 0; i < args.size();) {
        const std::string& w = args[i];
        // The "--" word ends the search and is left where it stands, so every word after it stays
        // a name.
        if (w == "--") break;
        // The name must end the word or be followed by '=': "--threads8" or "--jsonx" are not
        // taken and stay in args.
        const bool option = w.compare(0, name.size(), name) == 0 && (w.size() == name.size() || w[name.size()] == '=');
        if (!option) {
            ++i;
            continue;
        }
        // "--codepage=" and a bare "--codepage" both give an empty value, which parse_count turns
        // into 0.
        given = w.size() > name.size() ? w.substr(name.size() + 1) : std::string();
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return given;
}

// A decimal count from 1 to most; 0 for anything else.
unsigned parse_count(std::string_view text, unsigned most) {
    // More than four characters are refused before the loop, so n stays at most 9999 and cannot
    // overflow; "0256" still counts as 256.
    if (text.empty() || text.size() > 4) return 0;
    unsigned n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // "300" with most 256 gives 0, as do "0", "-1" and "4x".
    return n >= 1 && n <= most ? n : 0;
}

}  // namespace

CodePageChoice take_code_page_option(std::vector<std::string>& args, const std::optional<std::string>& variable) {
    std::optional<std::string> given = take_valued_option(args, CODE_PAGE_OPTION);
    // An empty variable counts as unset, so OKU_CODEPAGE set to nothing falls through to the
    // default page; the option always beats the variable.
    if (!given && variable && !variable->empty()) given = *variable;
    if (!given) return {platform::DEFAULT_CODE_PAGE, std::to_string(platform::DEFAULT_CODE_PAGE)};
    // A text that names no known page gives page 0, with the text kept for the message.
    return {platform::parse_code_page(*given).value_or(0), *given};
}

ThreadsChoice take_threads_option(std::vector<std::string>& args, const std::optional<std::string>& variable,
                                  unsigned processors) {
    std::optional<std::string> given = take_valued_option(args, THREADS_OPTION);
    if (!given && variable && !variable->empty()) given = *variable;
    // Only the count is clamped into 1..THREADS_MAX; the text keeps the raw processor number, so 0
    // processors gives count 1 with text "0", and 300 gives 256.
    if (!given) return {std::clamp(processors, 1u, THREADS_MAX), std::to_string(processors)};
    // "8" gives 8; "abc", "0" or "257" give count 0, with the text kept for the message.
    return {parse_count(*given, THREADS_MAX), *given};
}

bool take_json_option(std::vector<std::string>& args) {
    bool given = false;
    // The same sweep as take_valued_option, but for the exact word: each "--json" before "--" is
    // removed, while "--json=1" is left in place.
    for (std::size_t i = 0; i < args.size() && args[i] != "--";) {
        if (args[i] == JSON_OPTION) {
            given = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return given;
}

std::optional<int> answer_linux_option(const std::vector<std::string>& args) {
    // Only the first word is looked at; "--help" further on is left to the run.
    if (args.empty()) return std::nullopt;
    // print's result, 0 or 5, becomes the process's exit code.
    if (args.front() == "--help") return print(USAGE);
    if (args.front() == "--version") {
        const std::string line = std::string("oku ") + PROGRAM_VERSION + "\n";
        return print(line);
    }
    return std::nullopt;
}

}  // namespace oku
