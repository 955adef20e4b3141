// The check before a member is written, as one step on its own: what stands at the target (nothing,
// a file older or newer than the member), the switches that decide (-f, -n, -u, -c, -y) and the
// answer to the question, against what the step decides and says. The whole-program tests ask the
// same questions through a terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "format/records.hpp"
#include "members/member.hpp"
#include "members/member_work.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

// DOS times: 1990-01-01 and 2030-01-01 at midnight, either side of a file made now.
constexpr uint32_t OLD_MEMBER = (10u << 25) | (1u << 21) | (1u << 16);
constexpr uint32_t NEW_MEMBER = (50u << 25) | (1u << 21) | (1u << 16);

struct CheckCase {
    const char* name;
    bool file_there = false;
    uint32_t member_time = OLD_MEMBER;
    bool freshen = false;       // -f
    bool new_only = false;      // -n
    bool update = false;        // -u
    bool no_time_check = false; // -c
    bool yes = false;           // -y
    const char* answer = "";    // typed at the question
    oku::TargetCheck expected = oku::TargetCheck::Proceed;
    const char* said = "";      // what the step writes (after the target's name)
};

const CheckCase CASES[] = {
    {.name = "missing", .expected = oku::TargetCheck::Proceed},
    {.name = "missing_freshen", .freshen = true, .expected = oku::TargetCheck::Skip, .said = " does not exist, "},
    {.name = "there_new_only", .file_there = true, .new_only = true, .expected = oku::TargetCheck::Skip, .said = " exists, "},
    {.name = "there_update_older", .file_there = true, .update = true, .expected = oku::TargetCheck::Skip,
     .said = " is same or newer, "},
    {.name = "there_freshen_older", .file_there = true, .freshen = true, .expected = oku::TargetCheck::Skip,
     .said = " is same or newer, "},
    {.name = "there_update_older_no_time_check", .file_there = true, .update = true, .no_time_check = true, .yes = true,
     .expected = oku::TargetCheck::Proceed},
    {.name = "there_update_newer_yes", .file_there = true, .member_time = NEW_MEMBER, .update = true, .yes = true,
     .expected = oku::TargetCheck::Proceed},
    {.name = "there_yes", .file_there = true, .yes = true, .expected = oku::TargetCheck::Proceed},
    {.name = "there_answer_yes", .file_there = true, .answer = "y\n", .expected = oku::TargetCheck::Proceed,
     .said = " is same or newer, Overwrite? "},
    {.name = "there_answer_no", .file_there = true, .member_time = NEW_MEMBER, .answer = "n\n",
     .expected = oku::TargetCheck::Declined, .said = " exists, Overwrite? "},
};

class TargetCheckStep : public testing::TestWithParam<CheckCase> {};

TEST_P(TargetCheckStep, Decides) {
    const CheckCase& c = GetParam();
    CapturedRun captured(c.answer);
    oku::Run& run = *captured.run;
    oku::Settings& s = run.settings;
    s.freshen_only = c.freshen;
    s.new_files_only = c.new_only;
    s.update_only = c.update;
    s.skip_time_check = c.no_time_check;
    s.assume_yes = c.yes;
    run.header.file_type = oku::TYPE_BINARY;
    run.header.timestamp = c.member_time;
    ::mkdir(captured.dir.file("OUT").c_str(), 0755);
    if (c.file_there) write_file(captured.dir.file("OUT/A.TXT"), "old");

    oku::MemberWork work;
    work.target_base = captured.dir.path + "/";
    std::string path = captured.dir.file("OUT/A.TXT");
    EXPECT_EQ(oku::check_existing_target(run, work, path), c.expected);
    const std::string out = captured.out();
    if (*c.said == '\0') {
        EXPECT_EQ(out, "");
    } else {
        EXPECT_NE(out.find(std::string("A.TXT") + c.said), std::string::npos) << out;
    }
    // The check makes nothing but the directories: a file there keeps its bytes.
    if (c.file_there) {
        EXPECT_EQ(read_file(captured.dir.file("OUT/A.TXT")), "old");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TargetCheckStep, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
