// The progress bar as a user sees it: on a terminal whose locale speaks UTF-8 its cells are the
// UTF-8 glyphs of the code page 437 cells; on another terminal the same glyphs in its codeset
// when it has both beyond the C1 range, else '.' and '#'; in a file whatever the locale, the
// code page 437 bytes themselves. And where the progress shows at all: by default on a terminal
// only, so that a file or a pipe gets the verdict lines alone; a style chosen with -i anywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/harness.hpp"
#include "support/pty.hpp"
#include "writer/recipe.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// A packed member of 30000 bytes: the bar opens with ten empty cells, then fills eight.
void build_progress_archive(const TempDir& dir) {
    const fs::path recipe_path = fs::path(OKU_TEST_DIR) / "cli" / "recipes" / "progress.recipe";
    const Recipe recipe = parse_recipe(read_file(recipe_path.string()), recipe_path.parent_path());
    ASSERT_TRUE(recipe.error.empty()) << recipe.error;
    std::string error;
    const std::vector<std::string> files = build_recipe(recipe, error);
    ASSERT_TRUE(error.empty()) << error;
    write_file(dir.file("PROGRESS.OKU"), files.at(0));
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string BACK10(10, '\b');
const std::string UTF8_EMPTY = "\u25A0";
const std::string UTF8_FULL = "\u2593";

struct BarCase {
    const char* name;
    const char* locale;
    bool terminal;
    std::string empty_cell, full_cell;
};

class ProgressBar : public testing::TestWithParam<BarCase> {};

TEST_P(ProgressBar, Cells) {
    const BarCase& c = GetParam();
    TempDir dir;
    build_progress_archive(dir);
    const std::vector<std::string> args{"t", "-i1", "progress", "LITERAL.DAT"};
    std::string shown;
    if (c.terminal) {
        PtyProcess p(args, PtyOptions{dir.path, {{"LC_ALL", c.locale}}});
        const PtyResult r = p.finish();
        EXPECT_EQ(r.exit_code, 0);
        shown = r.output;
    } else {
        ProcessOptions options;
        options.cwd = dir.path;
        options.env["LC_ALL"] = c.locale;
        const ProcessResult r = run_oku(args, options);
        EXPECT_EQ(r.exit_code, 0);
        shown = r.out;
    }
    const std::string bar = std::string(10, ' ') + BACK10 + repeat(c.empty_cell, 10) + BACK10 +
                            repeat(c.full_cell, 8) + std::string(8, '\b') + "CRC OK    \n";
    EXPECT_NE(shown.find("Testing LITERAL.DAT    " + bar), std::string::npos) << shown;
}

const BarCase BAR_CASES[] = {
    {.name = "utf8_terminal", .locale = "C.UTF-8", .terminal = true, .empty_cell = UTF8_EMPTY, .full_cell = UTF8_FULL},
    {.name = "ascii_terminal", .locale = "C", .terminal = true, .empty_cell = ".", .full_cell = "#"},
    {.name = "latin1_terminal", .locale = "en_US.ISO-8859-1", .terminal = true, .empty_cell = ".", .full_cell = "#"},
    {.name = "cp866_terminal", .locale = "ru_RU.CP866", .terminal = true, .empty_cell = "\xFE", .full_cell = "\xB2"},
    {.name = "koi8r_terminal_has_them_among_c1", .locale = "ru_RU.KOI8-R", .terminal = true, .empty_cell = ".",
     .full_cell = "#"},
    {.name = "file_with_utf8_locale", .locale = "C.UTF-8", .terminal = false, .empty_cell = "\xFE",
     .full_cell = "\xB2"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProgressBar, testing::ValuesIn(BAR_CASES),
                         [](const testing::TestParamInfo<BarCase>& param) { return std::string(param.param.name); });

// The percentage of LITERAL.DAT as it is drawn: the empty field, 0, then 88 after the first block.
const std::string PERCENTAGE = "    %\b\b\b\b\b   0%\b\b\b\b\b  88%\b\b\b\b\bCRC OK    \n";

// oku x with standard output redirected to a file (by the shell, as a user's "> log" does): the
// log holds the verdict lines, without a single backspace.
TEST(ProgressShown, NotIntoAFileByDefault) {
    TempDir dir;
    build_progress_archive(dir);
    ProcessOptions options;
    options.cwd = dir.path;
    const ProcessResult r = run_process("/bin/sh", {"-c", std::string("exec '") + OKU_BINARY + "' x -y progress > log"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = read_file(dir.file("log"));
    EXPECT_EQ(log.find('\b'), std::string::npos) << visible(log);
    for (const char* name : {"LITERAL.DAT", "MATCHES.DAT", "EMPTY.DAT", "STORED.DAT"})
        EXPECT_NE(log.find(std::string("Extracting ") + name), std::string::npos) << name;
    EXPECT_NE(log.find("Extracting LITERAL.DAT    CRC OK    \n"), std::string::npos) << visible(log);
}

// On a terminal the default percentage is drawn as ever.
TEST(ProgressShown, OnATerminalByDefault) {
    TempDir dir;
    build_progress_archive(dir);
    PtyProcess p({"t", "progress", "LITERAL.DAT"}, PtyOptions{dir.path, {}});
    const PtyResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("Testing LITERAL.DAT    " + PERCENTAGE), std::string::npos) << visible(r.output);
}

// -i- chooses the percentage, which is the default style: chosen, it shows into a pipe too.
TEST(ProgressShown, IntoAPipeWhenChosen) {
    TempDir dir;
    build_progress_archive(dir);
    ProcessOptions options;
    options.cwd = dir.path;
    const ProcessResult chosen = run_oku({"t", "-i-", "progress", "LITERAL.DAT"}, options);
    EXPECT_NE(chosen.out.find("Testing LITERAL.DAT    " + PERCENTAGE), std::string::npos) << visible(chosen.out);
    const ProcessResult by_default = run_oku({"t", "progress", "LITERAL.DAT"}, options);
    EXPECT_NE(by_default.out.find("Testing LITERAL.DAT    CRC OK    \n"), std::string::npos) << visible(by_default.out);
}

}  // namespace
}  // namespace okutest
