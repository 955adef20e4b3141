// The manual page docs/oku.1 against the program: every switch letter the parser accepts, in
// both tables, is described there, and the page renders without a warning.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "driver/switches.hpp"
#include "select/name_list.hpp"
#include "support/harness.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

const std::string MANUAL = std::string(OKU_SOURCE_DIR) + "/docs/oku.1";

// The switch letters the parser accepts after PREFIX ("-" or "-j"), asked of the parser itself:
// each printable character is tried as PREFIX + c + "+" (the '+' keeps parameter letters on
// their flag form, which every letter accepts); lower-case letters are the upper-case ones.
// After "-j" the characters '+', '-' and '0' to '3' would be the suffix of J itself, not letters.
std::vector<char> accepted_letters(const std::string& prefix) {
    std::vector<char> letters;
    for (int c = 0x21; c < 0x7F; ++c) {
        if (std::islower(c)) continue;
        if (prefix == "-j" && std::string_view("+-0123").find(static_cast<char>(c)) != std::string_view::npos) continue;
        CapturedRun run;
        oku::init_name_list(run.run->names.exclusion, oku::EXCLUSION_LIST_CAPACITY, false, false);
        const std::string word = prefix + static_cast<char>(c) + "+";
        if (!oku::is_switch_word(run.run->settings, word)) continue;
        if (run.ends_with([&] { oku::parse_switch_word(*run.run, word); }) == -1)
            letters.push_back(static_cast<char>(std::tolower(c)));
    }
    return letters;
}

// The page writes a switch as \- and its letters; the switch is described when it stands there
// not followed by another letter (\-jy in "\-jy\fIletters\fR" is -jy, not -j).
bool mentions_switch(const std::string& page, const std::string& letters) {
    const std::string written = "\\-" + letters;
    for (std::size_t at = page.find(written); at != std::string::npos; at = page.find(written, at + 1)) {
        const std::size_t after = at + written.size();
        if (after == page.size() || !std::islower(static_cast<unsigned char>(page[after]))) return true;
    }
    return false;
}

TEST(Manual, DescribesEverySwitchTheParserAccepts) {
    const std::string page = read_file(MANUAL);
    ASSERT_FALSE(page.empty());
    const std::vector<char> main_letters = accepted_letters("-");
    const std::vector<char> j_letters = accepted_letters("-j");
    // The two tables: 33 letters and 26; a probe that found fewer would check too little.
    EXPECT_EQ(main_letters.size(), 33u);
    EXPECT_EQ(j_letters.size(), 26u);
    for (char c : main_letters) EXPECT_TRUE(mentions_switch(page, std::string(1, c))) << "-" << c;
    for (char c : j_letters) EXPECT_TRUE(mentions_switch(page, std::string("j") + c)) << "-j" << c;
}

TEST(Manual, DescribesEveryCommandExitCodeAndTheEnvironment) {
    const std::string page = read_file(MANUAL);
    for (const char* command : {"l", "v", "e", "x", "p", "s", "t", "w", "b", "i"})
        EXPECT_NE(page.find(std::string(".TP\n.B ") + command + "\n"), std::string::npos) << "command " << command;
    for (char code = '0'; code <= '8'; ++code)
        EXPECT_NE(page.find(std::string(".TP\n.B ") + code + "\n"), std::string::npos) << "exit code " << code;
    for (const char* text : {".SH ENVIRONMENT\n.TP\n.B OKU_SW\n", "\\-\\-help", "\\-\\-version", ".SH EXAMPLES",
                             "\\-\\-codepage=", ".TP\n.B OKU_CODEPAGE\n", ".B \\-\\-json\n"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
}

// groff, which man runs, with every warning on: no output to check, only warnings.
TEST(Manual, RendersWithoutWarnings) {
    const ProcessResult r = run_process("/usr/bin/groff", {"-man", "-ww", "-z", MANUAL});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const ProcessResult text = run_process("/usr/bin/groff", {"-man", "-Tascii", "-ww", MANUAL});
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("oku - list, extract, test and search OKU archives"), std::string::npos);
}

}  // namespace
}  // namespace okutest
