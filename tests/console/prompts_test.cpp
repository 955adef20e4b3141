// Questions answered at a terminal. The real program runs on a pseudo-terminal, and each case is
// a short conversation: wait for a question, type keys, and check what the screen shows, the exit
// code and the files left behind. Answers given through redirected standard input are covered
// by the fixture cases of tests/cli/cases; these cases are about what only a terminal does: lines
// typed in the terminal's line mode, Ctrl-D and Ctrl-C as keys, single keys without Enter, and a
// password read without echo.
//
// The screen text includes the terminal's echo of typed lines ("y" typed and Enter shows "y\n"),
// which is how the expected texts show where an answer was taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"
#include "support/pty.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr const char* NEXT_VOLUME_1 = "OK to process next volume/diskette (1)? [YNAQ] ";
constexpr const char* NEXT_VOLUME_2 = "OK to process next volume/diskette (2)? [YNAQ] ";
constexpr const char* AGAIN = "Yes, No, Always, or Quit? ";
constexpr const char* OVERWRITE = "NAMES.OUT exists, Overwrite? [YNAQ] ";
constexpr const char* PAUSE = "Press ENTER to continue: [YNAQ] ";
constexpr const char* PASSWORD = "Enter garble password: ";
constexpr const char* BELL = "\a";

// Two archives for the listing pause: with -jp6 the screen fills after FIRST's column header
// and again after its last member, before its totals.
constexpr const char* FIRST_RECIPE =
    "archive name=FIRST.OKU\n"
    "member name=ONE data=1\nmember name=TWO data=2\nmember name=THREE data=3\n"
    "member name=FOUR data=4\nmember name=FIVE data=5\n";
constexpr const char* SECOND_RECIPE =
    "archive name=SECOND.OKU\n"
    "member name=SIX data=6\nmember name=SEVEN data=7\n";
constexpr const char* FIRST_LISTED = "Processing archive: PAGES\\FIRST.OKU";
constexpr const char* SECOND_LISTED = "Processing archive: PAGES\\SECOND.OKU";
constexpr const char* FIRST_TOTALS = "    5 files           5          5 1.000 \n";
constexpr const char* SECOND_TOTALS = "    2 files           2          2 1.000 \n";

struct Conversation {
    const char* name;
    std::vector<std::string> args;
    bool single_keys;                   // the program reads keys, not lines: each step's keys
                                        // are typed once it has switched the terminal to keys
    std::vector<PtyStep> steps;
    int exit_code;
    int questions;                      // how often "[YNAQ] " is shown in all
    std::vector<std::string> shown;     // texts on the screen
    std::vector<std::string> not_shown;
    const char* names_out = nullptr;    // what NAMES.OUT holds afterwards, when checked
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class Conversations : public testing::TestWithParam<Conversation> {
protected:
    // The folder every case runs in: the three volumes of the shared recipe (VOLUMES.OKU, .O01,
    // .O02), a NAMES.OUT that -l finds already there, and pages/ with FIRST.OKU and SECOND.OKU.
    void SetUp() override {
        const fs::path volumes = fs::path(OKU_TEST_DIR) / "cli" / "recipes" / "volumes.recipe";
        ASSERT_NO_FATAL_FAILURE(build_archive(work.path, read_file(volumes.string()), "VOLUMES.OKU"));
        fs::create_directory(work.file("pages"));
        ASSERT_NO_FATAL_FAILURE(build_archive(work.file("pages"), FIRST_RECIPE, "FIRST.OKU"));
        ASSERT_NO_FATAL_FAILURE(build_archive(work.file("pages"), SECOND_RECIPE, "SECOND.OKU"));
        write_file(work.file("NAMES.OUT"), "old\n");
    }

    TempDir work;
};

TEST_P(Conversations, Run) {
    const Conversation& c = GetParam();
    std::vector<PtyStep> steps = c.steps;
    for (PtyStep& step : steps) step.key = c.single_keys;
    PtyProcess oku(c.args, {work.path, {}});
    const std::string failure = converse(oku, steps);
    ASSERT_TRUE(failure.empty()) << failure;
    const PtyResult r = oku.finish();
    const std::string screen = visible(r.output);
    EXPECT_EQ(r.exit_code, c.exit_code) << screen;
    EXPECT_EQ(occurrences(r.output, "[YNAQ] "), static_cast<std::size_t>(c.questions)) << screen;
    for (const std::string& text : c.shown)
        EXPECT_NE(r.output.find(text), std::string::npos) << "missing \"" << visible(text) << "\" in:\n" << screen;
    for (const std::string& text : c.not_shown)
        EXPECT_EQ(r.output.find(text), std::string::npos) << "unexpected \"" << visible(text) << "\" in:\n" << screen;
    if (c.names_out != nullptr) {
        EXPECT_EQ(read_file(work.file("NAMES.OUT")), c.names_out);
    }
}

void PrintTo(const Conversation& c, std::ostream* os) { *os << c.name; }

std::string case_name(const testing::TestParamInfo<Conversation>& info) { return info.param.name; }

const std::vector<std::string> LIST_VOLUMES = {"l", "-v", "volumes"};
const std::string VOLUME_1_LISTED = "Processing archive: VOLUMES.O01";
const std::string VOLUME_2_LISTED = "Processing archive: VOLUMES.O02";

// Answers typed as lines, at the next-volume question and the overwrite question of -l.
const Conversation LINE_ANSWERS[] = {
    {.name = "y_and_YE_are_yes", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "y\r"}, {NEXT_VOLUME_2, "YE\r"}}, .exit_code = 0, .questions = 2,
     .shown = {std::string(NEXT_VOLUME_1) + "y\n" + VOLUME_1_LISTED, std::string(NEXT_VOLUME_2) + "YE\n" + VOLUME_2_LISTED},
     .not_shown = {}},
    {.name = "yes_after_blanks_then_n", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "  yes\r"}, {NEXT_VOLUME_2, "n\r"}}, .exit_code = 1, .questions = 2,
     .shown = {VOLUME_1_LISTED}, .not_shown = {VOLUME_2_LISTED}},
    {.name = "no_declines_the_volume", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "no\r"}}, .exit_code = 1, .questions = 1,
     .shown = {}, .not_shown = {VOLUME_1_LISTED}},
    {.name = "nope_is_asked_again", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "nope\r"}, {AGAIN, "y\r"}, {NEXT_VOLUME_2, "n\r"}}, .exit_code = 1, .questions = 2,
     .shown = {std::string(NEXT_VOLUME_1) + "nope\n" + AGAIN + "y\n" + VOLUME_1_LISTED},
     .not_shown = {VOLUME_2_LISTED}},
    {.name = "empty_line_is_asked_again", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "\r"}, {AGAIN, "\r"}, {AGAIN, "n\r"}}, .exit_code = 1, .questions = 1,
     .shown = {std::string(NEXT_VOLUME_1) + "\n" + AGAIN + "\n" + AGAIN + "n\n"}, .not_shown = {VOLUME_1_LISTED}},
    {.name = "quit_ends_at_once", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "q\r"}}, .exit_code = 0, .questions = 1,
     .shown = {std::string(NEXT_VOLUME_1) + "q\n"}, .not_shown = {VOLUME_1_LISTED, "error"}},
    {.name = "ctrl_d_is_end_of_input", .args = LIST_VOLUMES, .single_keys = false, .steps = {{NEXT_VOLUME_1, "\x04"}},
     .exit_code = 2, .questions = 1,
     .shown = {std::string(NEXT_VOLUME_1) + "\nCan't read file or unexpected end of file\n"},
     .not_shown = {VOLUME_1_LISTED}},
    {.name = "ctrl_c_is_a_break", .args = LIST_VOLUMES, .single_keys = false,
     .steps = {{NEXT_VOLUME_1, "\x03"}}, .exit_code = 2, .questions = 1,
     .shown = {"\nBreak signaled!\n"}, .not_shown = {VOLUME_1_LISTED}},
    {.name = "overwrite_yes_rewrites_the_file", .args = {"l", "-lnames.out", "pages/first"}, .single_keys = false,
     .steps = {{OVERWRITE, "y\r"}}, .exit_code = 0, .questions = 1,
     .shown = {std::string(OVERWRITE) + "y\n", FIRST_TOTALS}, .not_shown = {}, .names_out = "*.*\n"},
    {.name = "overwrite_quit_keeps_the_file", .args = {"l", "-lnames.out", "pages/first"}, .single_keys = false,
     .steps = {{OVERWRITE, "Quit\r"}}, .exit_code = 0, .questions = 1,
     .shown = {}, .not_shown = {"Processing archive"}, .names_out = "old\n"},
    {.name = "always_answers_every_later_question", .args = {"l", "-v", "-lnames.out", "volumes"}, .single_keys = false,
     .steps = {{OVERWRITE, "a\r"}}, .exit_code = 0, .questions = 1,
     .shown = {VOLUME_1_LISTED, VOLUME_2_LISTED, "LAST.TXT"}, .not_shown = {"OK to process"}, .names_out = "*.*\n"},
};
INSTANTIATE_TEST_SUITE_P(PromptsLines, Conversations, testing::ValuesIn(LINE_ANSWERS), case_name);

// -jyy: one key answers without Enter, is shown in upper case with a newline; any other key,
// Enter included where there is no default, beeps and is not shown.
const Conversation SINGLE_KEYS[] = {
    {.name = "y_then_n", .args = {"l", "-v", "-jyy", "volumes"}, .single_keys = true,
     .steps = {{NEXT_VOLUME_1, "y"}, {NEXT_VOLUME_2, "n"}}, .exit_code = 1, .questions = 2,
     .shown = {std::string(NEXT_VOLUME_1) + "Y\n" + VOLUME_1_LISTED, std::string(NEXT_VOLUME_2) + "N\n"},
     .not_shown = {VOLUME_2_LISTED}},
    {.name = "other_keys_and_enter_beep", .args = {"l", "-v", "-jyy", "volumes"}, .single_keys = true,
     .steps = {{NEXT_VOLUME_1, "x"}, {BELL, "\r"}, {BELL, "q"}}, .exit_code = 0, .questions = 1,
     .shown = {std::string(NEXT_VOLUME_1) + "\a\aQ\n"}, .not_shown = {VOLUME_1_LISTED}},
    {.name = "pause_enter_continues_n_stops", .args = {"l", "-jp6", "-jyy", "pages/*.oku"}, .single_keys = true,
     .steps = {{PAUSE, "\r"}, {PAUSE, "n"}, {PAUSE, "\r"}}, .exit_code = 0, .questions = 3,
     .shown = {std::string(PAUSE) + "\nONE ", std::string(PAUSE) + "N\n" + SECOND_LISTED, SECOND_TOTALS},
     .not_shown = {FIRST_TOTALS}},
};
INSTANTIATE_TEST_SUITE_P(PromptsKeys, Conversations, testing::ValuesIn(SINGLE_KEYS), case_name);

// Ctrl-C while the program waits for a single key: the case waits until the terminal has been
// switched to single keys and then types Ctrl-C, so a break that lands between the switch and
// the read must still end the wait.
const Conversation SINGLE_KEY_BREAK[] = {
    {.name = "ctrl_c_is_a_break", .args = {"l", "-v", "-jyy", "volumes"}, .single_keys = true,
     .steps = {{NEXT_VOLUME_1, "\x03"}}, .exit_code = 2, .questions = 1,
     .shown = {"\nBreak signaled!\n"}, .not_shown = {VOLUME_1_LISTED}},
};
INSTANTIATE_TEST_SUITE_P(PromptsKeyBreak, Conversations, testing::ValuesIn(SINGLE_KEY_BREAK), case_name);

// The listing pause of -jp6 with lines typed: Enter continues, no ends the listing of that
// archive without its totals and the next archive is listed in full, Always stops the pauses.
const Conversation PAUSES[] = {
    {.name = "no_ends_this_archive_only", .args = {"l", "-jp6", "pages/*.oku"}, .single_keys = false,
     .steps = {{PAUSE, "\r"}, {PAUSE, "n\r"}, {PAUSE, "\r"}}, .exit_code = 0, .questions = 3,
     .shown = {std::string(PAUSE) + "\nONE ", std::string(PAUSE) + "n\n" + SECOND_LISTED,
               "SEVEN ", SECOND_TOTALS},
     .not_shown = {FIRST_TOTALS}},
    {.name = "always_stops_the_pauses", .args = {"l", "-jp6", "pages/*.oku"}, .single_keys = false,
     .steps = {{PAUSE, "a\r"}}, .exit_code = 0, .questions = 1,
     .shown = {std::string(PAUSE) + "a\nONE ", FIRST_TOTALS, SECOND_TOTALS}, .not_shown = {}},
};
INSTANTIATE_TEST_SUITE_P(PromptsPause, Conversations, testing::ValuesIn(PAUSES), case_name);

// The password of -g?: read key by key without echo; backspace (BS or DEL) removes the last
// character, and one that erases everything leaves no password. The keys arrive while the
// terminal's own echo and line editing are off, so what is checked is the program's handling.
const Conversation PASSWORDS[] = {
    {.name = "typed_without_echo", .args = {"-g?", "l", "pages/first"}, .single_keys = true,
     .steps = {{PASSWORD, "hunter2\r"}}, .exit_code = 0, .questions = 0,
     .shown = {std::string(PASSWORD) + "\n" + FIRST_LISTED, FIRST_TOTALS}, .not_shown = {"hunter2"}},
    {.name = "backspaces_erase_it_all", .args = {"-g?", "l", "pages/first"}, .single_keys = true,
     .steps = {{PASSWORD, "ab\x08\x7f\r"}}, .exit_code = 7, .questions = 0,
     .shown = {std::string(PASSWORD) + "\n\nPassword option missing\n"}, .not_shown = {"Processing archive"}},
    {.name = "backspace_on_nothing_keeps_later_keys", .args = {"-g?", "l", "pages/first"}, .single_keys = true,
     .steps = {{PASSWORD, "\x7f\x08z\r"}}, .exit_code = 0, .questions = 0,
     .shown = {std::string(PASSWORD) + "\n" + FIRST_LISTED}, .not_shown = {}},
};
INSTANTIATE_TEST_SUITE_P(PromptsPassword, Conversations, testing::ValuesIn(PASSWORDS), case_name);

}  // namespace
}  // namespace okutest
