// --help and --version through the real program: answered only as the first word, with the
// usage summary or the version on standard output and exit code 0; every other command line,
// the DOS ones that look alike included, keeps what the program always did with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/version.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;   // standard output after the banner; "=..." when no banner is printed
    std::string err;
    int code;
};

const std::string VERSION_LINE = std::string("oku ") + oku::PROGRAM_VERSION + "\n";

const OptionCase OPTION_CASES[] = {
    {.name = "version", .args = {"--version"}, .out = "=" + VERSION_LINE, .err = "", .code = 0},
    {.name = "version ignores later words", .args = {"--version", "l", "x"}, .out = "=" + VERSION_LINE, .err = "",
     .code = 0},
    // The DOS program's own ways of asking for help still end with "No help".
    {.name = "no arguments", .args = {}, .out = "\nNo help\n", .err = "", .code = 2},
    {.name = "question switch", .args = {"-?"}, .out = "\nNo help\n", .err = "", .code = 2},
    {.name = "question switch with a command", .args = {"l", "-?", "a"}, .out = "\nNo help\n", .err = "", .code = 2},
    // Only the exact words, and only first, are answered; anything else is a DOS command line.
    {.name = "help in capitals", .args = {"--HELP"}, .out = "\nInvalid switch: --HELP\n", .err = "", .code = 7},
    {.name = "help abbreviated", .args = {"--he"}, .out = "\nInvalid switch: --he\n", .err = "", .code = 7},
    {.name = "help after a command", .args = {"l", "--help"}, .out = "\nInvalid switch: --help\n", .err = "",
     .code = 7},
    {.name = "help after a switch", .args = {"-y", "--help"}, .out = "\nInvalid switch: --help\n", .err = "",
     .code = 7},
    {.name = "help after the end of switches", .args = {"--", "--help"},
     .out = "Invalid command: --help\n\n\nNo help\n", .err = "", .code = 2},
    {.name = "version after a command", .args = {"l", "--version"}, .out = "\nInvalid switch: --version\n", .err = "",
     .code = 7},
    {.name = "end of switches alone", .args = {"--"}, .out = "\nArchive name argument missing\n", .err = "", .code = 7},
    {.name = "single dash", .args = {"-"}, .out = "\nArchive name argument missing\n", .err = "", .code = 7},
    // --json is taken only as it is spelt; with it, what the run shows goes to standard error.
    {.name = "json in capitals", .args = {"--JSON", "l", "a"}, .out = "\nInvalid switch: --JSON\n", .err = "",
     .code = 7},
    {.name = "json without a command", .args = {"--json"}, .out = "=", .err = banner() + "\nNo help\n", .code = 2},
};

class LinuxOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(LinuxOptions, AnswerOnlyTheirOwnWords) {
    const OptionCase& c = GetParam();
    const ProcessResult r = run_oku(c.args);
    const std::string expected = c.out.starts_with("=") ? c.out.substr(1) : banner() + c.out;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinuxOptions, testing::ValuesIn(OPTION_CASES),
                         named_by<OptionCase>([](const OptionCase& c) { return c.name; }));

// The usage summary: standard output only, every command letter, the switch rules and every
// exit code, and a pointer to the manual page.
TEST(LinuxHelp, SummarisesTheProgram) {
    const ProcessResult r = run_oku({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.starts_with("Usage: oku ")) << r.out;
    EXPECT_EQ(r.out.find(banner()), std::string::npos) << "the banner belongs to runs";
    for (const char* command : {"  l  ", "  v  ", "  e  ", "  x  ", "  p  ", "  s  ", "  t  ", "  w  ", "  b  ", "  i  "})
        EXPECT_NE(r.out.find(command), std::string::npos) << "command" << command;
    for (const char* text : {"OKU_SW", "-- ends the switches", "man oku", "0 success", "8 out of memory", "--json",
                             "--threads=N", "OKU_THREADS"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // Short enough for one screen, and lines that fit 80 columns.
    std::size_t lines = 0, start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
    EXPECT_LE(lines, 40u);
}

// An answer that cannot be written is not reported as success.
TEST(LinuxHelp, FailedWriteIsAnError) {
    for (const char* option : {"--help", "--version"}) {
        const ProcessResult r = run_process("/bin/sh", {"-c", std::string("exec \"$0\" ") + option + " >/dev/full", OKU_BINARY});
        EXPECT_EQ(r.exit_code, 5) << option;
        EXPECT_EQ(r.err, "\nCan't write file. Disk full?\n") << option;
    }
}

}  // namespace
}  // namespace okutest
