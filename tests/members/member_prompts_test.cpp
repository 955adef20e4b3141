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

constexpr const char* TARGETS_RECIPE =
    "archive name=TARGETS.OKU\n"
    "member name=NEWER.TXT type=text data=\"newer member\\n\" date=\"2100-01-01 00:00:00\"\n"
    "member name=SUB\\OLDER.TXT type=text data=\"older member\\n\" date=\"1990-01-01 00:00:00\"\n"
    "member name=SECRET.TXT type=text password=sesame modifier=9 data=\"secret member\\n\"\n";

constexpr const char* OVERWRITE_NEWER = "NEWER.TXT     exists, Overwrite? [YNAQ] ";
constexpr const char* NEW_NAME = "Enter new filename (C/R skips): ";
constexpr const char* CREATE_SUB = "SUB\\OLDER.TXT, Create this directory? [YNAQ] ";
constexpr const char* PASSWORD = "Enter garble password: ";
constexpr const char* BREAK = "\nBreak signaled!\n";

struct Step {
    std::string wait;
    std::string keys;
    bool key;          // typed once the program reads single keys (else typed as a line)
};

struct Conversation {
    const char* name;
    std::vector<std::string> args;
    std::vector<Step> steps;
    int exit_code;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
    std::vector<std::string> files;   // NAME=CONTENT afterwards ("NAME=" with "!" first: absent)
};

void PrintTo(const Conversation& c, std::ostream* os) { *os << c.name; }

class ExtractQuestions : public testing::TestWithParam<Conversation> {};

TEST_P(ExtractQuestions, AtATerminal) {
    const Conversation& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, TARGETS_RECIPE, "TARGETS.OKU"));
    write_file(work.file("NEWER.TXT"), "disk\n");

    PtyProcess oku(c.args, {work.path, {}});
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        ASSERT_TRUE(oku.wait_for(step.wait)) << "step " << i + 1 << ": no \"" << step.wait << "\" in:\n" << oku.output();
        if (step.key) {
            ASSERT_TRUE(oku.wait_for_key_reading()) << "step " << i + 1 << ": no key read:\n" << oku.output();
        }
        oku.send(step.keys);
    }
    const PtyResult r = oku.finish();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    for (const std::string& text : c.shown) EXPECT_NE(r.output.find(text), std::string::npos) << text << " in:\n" << r.output;
    for (const std::string& text : c.not_shown)
        EXPECT_EQ(r.output.find(text), std::string::npos) << text << " in:\n" << r.output;
    for (const std::string& f : c.files) {
        const auto eq = f.find('=');
        if (f[0] == '!') {
            EXPECT_FALSE(exists(work.file(f.substr(1, eq - 1)))) << f;
        } else {
            EXPECT_EQ(read_file(work.file(f.substr(0, eq))), f.substr(eq + 1)) << f;
        }
    }
}

const Conversation CONVERSATIONS[] = {
    {"lines_yes_and_a_new_directory",
     {"x", "targets", "newer.txt", "sub\\older.txt"},
     {{OVERWRITE_NEWER, "y\r", false}, {CREATE_SUB, "y\r", false}}, 0,
     {std::string(OVERWRITE_NEWER) + "y\nExtracting NEWER.TXT", std::string(CREATE_SUB) + "y\nExtracting SUB\\OLDER.TXT"},
     {},
     {"NEWER.TXT=newer member\r\n", "SUB/OLDER.TXT=older member\r\n"}},
    {"single_keys_no_then_a_typed_name",
     {"e", "-jyy", "targets", "newer.txt"},
     {{OVERWRITE_NEWER, "n", true}, {NEW_NAME, "typed.txt\r", false}}, 0,
     {std::string(OVERWRITE_NEWER) + "N\n" + NEW_NAME + "typed.txt\nExtracting NEWER.TXT     to TYPED.TXT"},
     {},
     {"NEWER.TXT=disk\n", "TYPED.TXT=newer member\r\n"}},
    {"typed_name_is_used",
     {"e", "targets", "newer.txt"},
     {{OVERWRITE_NEWER, "n\r", false}, {NEW_NAME, "other.txt\r", false}}, 0,
     {std::string(NEW_NAME) + "other.txt\nExtracting NEWER.TXT     to OTHER.TXT"},
     {},
     {"NEWER.TXT=disk\n", "OTHER.TXT=newer member\r\n"}},
    {"empty_name_skips",
     {"e", "targets", "newer.txt"},
     {{OVERWRITE_NEWER, "n\r", false}, {NEW_NAME, "\r", false}}, 1,
     {std::string(NEW_NAME) + "\nSkipped NEWER.TXT\n"},
     {"Extracting"},
     {"NEWER.TXT=disk\n"}},
    {"ctrl_c_at_the_overwrite_question",
     {"e", "targets"},
     {{OVERWRITE_NEWER, "\x03", false}}, 2,
     {BREAK},
     {"Extracting"},
     {"NEWER.TXT=disk\n"}},
    {"ctrl_c_at_a_single_key_question",
     {"e", "-jyy", "targets"},
     {{OVERWRITE_NEWER, "\x03", true}}, 2,
     {BREAK},
     {"Extracting"},
     {"NEWER.TXT=disk\n"}},
    {"ctrl_c_at_the_new_name",
     {"e", "targets"},
     {{OVERWRITE_NEWER, "n\r", false}, {NEW_NAME, "\x03", false}}, 2,
     {BREAK},
     {"Extracting"},
     {"NEWER.TXT=disk\n"}},
    {"ctrl_c_at_the_directory_question",
     {"x", "targets", "sub\\*.*"},
     {{CREATE_SUB, "\x03", false}}, 2,
     {BREAK},
     {"Extracting"},
     {"!SUB="}},
    {"quit_at_the_directory_question",
     {"x", "targets", "sub\\*.*"},
     {{CREATE_SUB, "q\r", false}}, 0,
     {},
     {"Extracting", "error"},
     {"!SUB="}},
    {"password_typed_without_echo",
     {"e", "-g?", "targets", "secret.txt"},
     {{PASSWORD, "sesame\r", true}}, 0,
     {"Extracting SECRET.TXT", "CRC OK"},
     {"sesame"},
     {"SECRET.TXT=secret member\r\n"}},
};

INSTANTIATE_TEST_SUITE_P(Members, ExtractQuestions, testing::ValuesIn(CONVERSATIONS),
                         [](const testing::TestParamInfo<Conversation>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
