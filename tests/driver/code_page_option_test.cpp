// The choice of the code page before the DOS command line is read: --codepage=N taken off the
// words before a "--" word, else OKU_CODEPAGE, else 437; anything else names no code page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/linux_options.hpp"
#include "support/case_names.hpp"

namespace okutest {
namespace {

struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> variable;
    int page;                          // 0: no code page
    std::vector<std::string> left;     // the words the DOS command line keeps
};

const ChoiceCase CHOICE_CASES[] = {
    {"nothing given", {"l", "ARC"}, std::nullopt, 437, {"l", "ARC"}},
    {"variable", {"l", "ARC"}, "866", 866, {"l", "ARC"}},
    {"empty variable", {"l", "ARC"}, "", 437, {"l", "ARC"}},
    {"option first", {"--codepage=932", "l", "ARC"}, std::nullopt, 932, {"l", "ARC"}},
    {"option among the words", {"-y", "e", "--codepage=850", "ARC", "A.TXT"}, std::nullopt, 850,
     {"-y", "e", "ARC", "A.TXT"}},
    {"option over variable", {"l", "ARC", "--codepage=852"}, "866", 852, {"l", "ARC"}},
    {"last option wins", {"--codepage=866", "--codepage=437", "l", "ARC"}, std::nullopt, 437, {"l", "ARC"}},
    {"after the end of switches a name", {"e", "ARC", "--", "--codepage=866"}, std::nullopt, 437,
     {"e", "ARC", "--", "--codepage=866"}},
    {"unknown page", {"--codepage=1252", "l", "ARC"}, std::nullopt, 0, {"l", "ARC"}},
    {"no value", {"--codepage", "l", "ARC"}, std::nullopt, 0, {"l", "ARC"}},
    {"unknown variable", {"l", "ARC"}, "cp866", 0, {"l", "ARC"}},
    {"other word kept for the DOS parser", {"--codepages=866", "l"}, std::nullopt, 437, {"--codepages=866", "l"}},
};

class CodePageOption : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CodePageOption, Chooses) {
    const ChoiceCase& c = GetParam();
    std::vector<std::string> args = c.args;
    const oku::CodePageChoice choice = oku::take_code_page_option(args, c.variable);
    EXPECT_EQ(choice.page, c.page);
    EXPECT_EQ(args, c.left);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePageOption, testing::ValuesIn(CHOICE_CASES),
                         named_by<ChoiceCase>([](const ChoiceCase& c) { return std::string(c.name); }));

}  // namespace
}  // namespace okutest
