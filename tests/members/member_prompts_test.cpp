// Extraction's questions answered at a terminal: the real program runs on a pseudo-terminal and
// each case is a short conversation (wait for a question, type keys), then the screen, the exit
// code and the files on disk are checked. Answers through redirected standard input are covered
// by the fixture cases; these are what only a terminal does: single keys (-jyy), the new name
// typed as a line, Ctrl-C at a question leaving the existing file as it was, and the password
// typed without echo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"
#include "support/pty.hpp"

namespace okutest {
namespace {

// The archive is built so that each question comes up: NEWER.TXT is dated far in the future, so it
// is newer than the copy the test writes to disk; SUB\OLDER.TXT needs a directory that does not
// exist yet; SECRET.TXT can only be read with the password sesame.
constexpr const char* TARGETS_RECIPE =
    "archive name=TARGETS.OKU\n"
    "member name=NEWER.TXT type=text data=\"newer member\\n\" date=\"2100-01-01 00:00:00\"\n"
    "member name=SUB\\OLDER.TXT type=text data=\"older member\\n\" date=\"1990-01-01 00:00:00\"\n"
    "member name=SECRET.TXT type=text password=sesame modifier=9 data=\"secret member\\n\"\n";

// Exact prompt texts the steps wait for; the blanks and trailing space must match the screen, or
// converse waits for text that never appears.
constexpr const char* OVERWRITE_NEWER = "NEWER.TXT     exists, Overwrite? [YNAQ] ";
constexpr const char* NEW_NAME = "Enter new filename (C/R skips): ";
constexpr const char* CREATE_SUB = "SUB\\OLDER.TXT, Create this directory? [YNAQ] ";
constexpr const char* PASSWORD = "Enter garble password: ";
// Ctrl-C cases look for this text and for exit code 2.
constexpr const char* BREAK = "\nBreak signaled!\n";

// One terminal conversation: the keys to type, then what the screen, the exit code and the folder
// must show.
struct Conversation {
    const char* name;
    std::vector<std::string> args;
    std::vector<PtyStep> steps;        // played in order (support/pty.hpp)
    int exit_code;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
    // The text members come out with CR LF line ends, as the expected contents show. For "!SUB=",
    // the name checked is the text between '!' and '=', here SUB.
    std::vector<std::string> files;   // NAME=CONTENT afterwards ("NAME=" with "!" first: absent)
};

void PrintTo(const Conversation& c, std::ostream* os) { *os << c.name; }

class ExtractQuestions : public testing::TestWithParam<Conversation> {};

// Every run starts from a fresh folder holding only the archive and NEWER.TXT.
TEST_P(ExtractQuestions, AtATerminal) {
    const Conversation& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, TARGETS_RECIPE, "TARGETS.OKU"));
    // An existing NEWER.TXT makes every extraction of that member ask before overwriting; cases
    // that must leave it alone expect "disk\n" afterwards.
    write_file(work.file("NEWER.TXT"), "disk\n");

    PtyProcess oku(c.args, {work.path, {}});
    // converse returns an empty string when every step's text appeared and its keys were sent;
    // otherwise it returns what went wrong, and the case stops before the results are read.
    const std::string failure = converse(oku, c.steps);
    ASSERT_TRUE(failure.empty()) << failure;
    const PtyResult r = oku.finish();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    for (const std::string& text : c.shown) EXPECT_NE(r.output.find(text), std::string::npos) << text << " in:\n" << r.output;
    for (const std::string& text : c.not_shown)
        EXPECT_EQ(r.output.find(text), std::string::npos) << text << " in:\n" << r.output;
    // Expected files are checked by exact content, so a partial write or a changed line end fails
    // the case.
    for (const std::string& f : c.files) {
        const auto eq = f.find('=');
        if (f[0] == '!') {
            EXPECT_FALSE(exists(work.file(f.substr(1, eq - 1)))) << f;
        } else {
            EXPECT_EQ(read_file(work.file(f.substr(0, eq))), f.substr(eq + 1)) << f;
        }
    }
}

// On the screen an answered line shows as its text plus "\n", and a single key under -jyy shows as
// the capital letter. An empty name skips with exit code 1, Ctrl-C gives exit code 2 and leaves
// the disk as it was, and q at the directory question quits with exit code 0 and no error. The
// password case checks the screen for CRC OK and checks that the typed word never shows.
const Conversation CONVERSATIONS[] = {
    {.name = "lines_yes_and_a_new_directory",
     .args = {"x", "targets", "newer.txt", "sub\\older.txt"},
     .steps = {{OVERWRITE_NEWER, "y\r"}, {CREATE_SUB, "y\r"}}, .exit_code = 0,
     .shown = {std::string(OVERWRITE_NEWER) + "y\nExtracting NEWER.TXT",
               std::string(CREATE_SUB) + "y\nExtracting SUB\\OLDER.TXT"},
     .not_shown = {},
     .files = {"NEWER.TXT=newer member\r\n", "SUB/OLDER.TXT=older member\r\n"}},
    {.name = "single_keys_no_then_a_typed_name",
     .args = {"e", "-jyy", "targets", "newer.txt"},
     .steps = {{.wait = OVERWRITE_NEWER, .keys = "n", .key = true}, {NEW_NAME, "typed.txt\r"}}, .exit_code = 0,
     .shown = {std::string(OVERWRITE_NEWER) + "N\n" + NEW_NAME + "typed.txt\nExtracting NEWER.TXT     to TYPED.TXT"},
     .not_shown = {},
     .files = {"NEWER.TXT=disk\n", "TYPED.TXT=newer member\r\n"}},
    {.name = "typed_name_is_used",
     .args = {"e", "targets", "newer.txt"},
     .steps = {{OVERWRITE_NEWER, "n\r"}, {NEW_NAME, "other.txt\r"}}, .exit_code = 0,
     .shown = {std::string(NEW_NAME) + "other.txt\nExtracting NEWER.TXT     to OTHER.TXT"},
     .not_shown = {},
     .files = {"NEWER.TXT=disk\n", "OTHER.TXT=newer member\r\n"}},
    {.name = "empty_name_skips",
     .args = {"e", "targets", "newer.txt"},
     .steps = {{OVERWRITE_NEWER, "n\r"}, {NEW_NAME, "\r"}}, .exit_code = 1,
     .shown = {std::string(NEW_NAME) + "\nSkipped NEWER.TXT\n"},
     .not_shown = {"Extracting"},
     .files = {"NEWER.TXT=disk\n"}},
    {.name = "ctrl_c_at_the_overwrite_question",
     .args = {"e", "targets"},
     .steps = {{OVERWRITE_NEWER, "\x03"}}, .exit_code = 2,
     .shown = {BREAK},
     .not_shown = {"Extracting"},
     .files = {"NEWER.TXT=disk\n"}},
    {.name = "ctrl_c_at_a_single_key_question",
     .args = {"e", "-jyy", "targets"},
     .steps = {{.wait = OVERWRITE_NEWER, .keys = "\x03", .key = true}}, .exit_code = 2,
     .shown = {BREAK},
     .not_shown = {"Extracting"},
     .files = {"NEWER.TXT=disk\n"}},
    {.name = "ctrl_c_at_the_new_name",
     .args = {"e", "targets"},
     .steps = {{OVERWRITE_NEWER, "n\r"}, {NEW_NAME, "\x03"}}, .exit_code = 2,
     .shown = {BREAK},
     .not_shown = {"Extracting"},
     .files = {"NEWER.TXT=disk\n"}},
    {.name = "ctrl_c_at_the_directory_question",
     .args = {"x", "targets", "sub\\*.*"},
     .steps = {{CREATE_SUB, "\x03"}}, .exit_code = 2,
     .shown = {BREAK},
     .not_shown = {"Extracting"},
     .files = {"!SUB="}},
    {.name = "quit_at_the_directory_question",
     .args = {"x", "targets", "sub\\*.*"},
     .steps = {{CREATE_SUB, "q\r"}}, .exit_code = 0,
     .shown = {},
     .not_shown = {"Extracting", "error"},
     .files = {"!SUB="}},
    {.name = "password_typed_without_echo",
     .args = {"e", "-g?", "targets", "secret.txt"},
     .steps = {{.wait = PASSWORD, .keys = "sesame\r", .key = true}}, .exit_code = 0,
     .shown = {"Extracting SECRET.TXT", "CRC OK"},
     .not_shown = {"sesame"},
     .files = {"SECRET.TXT=secret member\r\n"}},
};

// Each case is named by its name field. Names must be unique and made of letters, digits and
// underscores, or googletest rejects them.
INSTANTIATE_TEST_SUITE_P(Members, ExtractQuestions, testing::ValuesIn(CONVERSATIONS),
                         [](const testing::TestParamInfo<Conversation>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
