// The options taken before the DOS command line is read. The code page: --codepage=N taken off
// the words before a "--" word, else OKU_CODEPAGE, else 437; anything else names no code page.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "driver/linux_options.hpp"
#include "support/case_names.hpp"

namespace okutest {
namespace {

// variable is the OKU_CODEPAGE value, with std::nullopt for an unset variable; an empty value is
// expected to act like an unset one and give 437.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> variable;
    int page;                          // 0: no code page
    std::vector<std::string> left;     // the words the DOS command line keeps
};

// A --codepage word after "--" stays as a name and the default stands. A bare "--codepage" is
// still taken off but chooses no page, as does a page outside the known ones, such as 1252, or a
// variable like "cp866". A word that only begins like the option, such as --codepages=866, stays
// for the DOS parser. Among several options the last one decides, and an option beats the
// variable.
const ChoiceCase CHOICE_CASES[] = {
    {.name = "nothing given", .args = {"l", "ARC"}, .variable = std::nullopt, .page = 437, .left = {"l", "ARC"}},
    {.name = "variable", .args = {"l", "ARC"}, .variable = "866", .page = 866, .left = {"l", "ARC"}},
    {.name = "empty variable", .args = {"l", "ARC"}, .variable = "", .page = 437, .left = {"l", "ARC"}},
    {.name = "option first", .args = {"--codepage=932", "l", "ARC"}, .variable = std::nullopt, .page = 932,
     .left = {"l", "ARC"}},
    {.name = "option among the words", .args = {"-y", "e", "--codepage=850", "ARC", "A.TXT"}, .variable = std::nullopt,
     .page = 850, .left = {"-y", "e", "ARC", "A.TXT"}},
    {.name = "option over variable", .args = {"l", "ARC", "--codepage=852"}, .variable = "866", .page = 852,
     .left = {"l", "ARC"}},
    {.name = "last option wins", .args = {"--codepage=866", "--codepage=437", "l", "ARC"}, .variable = std::nullopt,
     .page = 437, .left = {"l", "ARC"}},
    {.name = "after the end of switches a name", .args = {"e", "ARC", "--", "--codepage=866"}, .variable = std::nullopt,
     .page = 437, .left = {"e", "ARC", "--", "--codepage=866"}},
    {.name = "unknown page", .args = {"--codepage=1252", "l", "ARC"}, .variable = std::nullopt, .page = 0,
     .left = {"l", "ARC"}},
    {.name = "no value", .args = {"--codepage", "l", "ARC"}, .variable = std::nullopt, .page = 0, .left = {"l", "ARC"}},
    {.name = "unknown variable", .args = {"l", "ARC"}, .variable = "cp866", .page = 0, .left = {"l", "ARC"}},
    {.name = "other word kept for the DOS parser", .args = {"--codepages=866", "l"}, .variable = std::nullopt,
     .page = 437, .left = {"--codepages=866", "l"}},
};

class CodePageOption : public testing::TestWithParam<ChoiceCase> {};

TEST_P(CodePageOption, Chooses) {
    const ChoiceCase& c = GetParam();
    // take_code_page_option removes the words it takes from the vector it is given, so the case's
    // words are copied first and the copy is compared with left afterwards.
    std::vector<std::string> args = c.args;
    const oku::CodePageChoice choice = oku::take_code_page_option(args, c.variable);
    EXPECT_EQ(choice.page, c.page);
    EXPECT_EQ(args, c.left);
}

INSTANTIATE_TEST_SUITE_P(Table, CodePageOption, testing::ValuesIn(CHOICE_CASES),
                         named_by<ChoiceCase>([](const ChoiceCase& c) { return std::string(c.name); }));

// The number of decoding threads: --threads=N taken off as --codepage is, else OKU_THREADS, else
// the processors the process may use; anything but 1 to 256 is no count.
struct ThreadsCase {
    // processors stands for the number of processors the process may use; it is passed in so the
    // expected count does not depend on the machine that runs the test.
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> variable;
    unsigned processors;
    unsigned count;                    // 0: no count
    std::vector<std::string> left;
};

// The cap of 256 applies to the processor fallback, so 1000 gives 256, while an explicit 257 is
// refused with 0. Zero, a missing value, a leading sign and a variable that is not a number also
// give 0. Only the --threads word is taken off, so a --codepage word beside it stays in left.
// After "--" the option is a name, and the processor count decides.
const ThreadsCase THREADS_CASES[] = {
    {.name = "processors by default", .args = {"t", "ARC"}, .variable = std::nullopt, .processors = 6, .count = 6,
     .left = {"t", "ARC"}},
    {.name = "variable", .args = {"t", "ARC"}, .variable = "3", .processors = 6, .count = 3, .left = {"t", "ARC"}},
    {.name = "option over variable", .args = {"t", "--threads=1", "ARC"}, .variable = "3", .processors = 6,
     .count = 1, .left = {"t", "ARC"}},
    {.name = "beside the code page", .args = {"--codepage=866", "--threads=2", "x", "ARC"}, .variable = std::nullopt,
     .processors = 6, .count = 2, .left = {"--codepage=866", "x", "ARC"}},
    {.name = "after the end of switches a name", .args = {"e", "ARC", "--", "--threads=2"}, .variable = std::nullopt,
     .processors = 4, .count = 4, .left = {"e", "ARC", "--", "--threads=2"}},
    {.name = "most", .args = {"--threads=256", "t", "ARC"}, .variable = std::nullopt, .processors = 1, .count = 256,
     .left = {"t", "ARC"}},
    {.name = "many processors capped", .args = {"t"}, .variable = std::nullopt, .processors = 1000, .count = 256,
     .left = {"t"}},
    {.name = "zero", .args = {"--threads=0", "t"}, .variable = std::nullopt, .processors = 2, .count = 0, .left = {"t"}},
    {.name = "too many", .args = {"--threads=257", "t"}, .variable = std::nullopt, .processors = 2, .count = 0,
     .left = {"t"}},
    {.name = "no value", .args = {"--threads", "t"}, .variable = std::nullopt, .processors = 2, .count = 0, .left = {"t"}},
    {.name = "not a number", .args = {"t"}, .variable = "all", .processors = 2, .count = 0, .left = {"t"}},
    {.name = "sign", .args = {"--threads=+2", "t"}, .variable = std::nullopt, .processors = 2, .count = 0, .left = {"t"}},
};

class ThreadsOption : public testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsOption, Chooses) {
    const ThreadsCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // The words are checked in every case, refused ones included: a refused --threads word is
    // still taken off the command line.
    const oku::ThreadsChoice choice = oku::take_threads_option(args, c.variable, c.processors);
    EXPECT_EQ(choice.count, c.count);
    EXPECT_EQ(args, c.left);
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadsOption, testing::ValuesIn(THREADS_CASES),
                         named_by<ThreadsCase>([](const ThreadsCase& c) { return std::string(c.name); }));

}  // namespace
}  // namespace okutest
