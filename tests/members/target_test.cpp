// Target resolution on its own: what a member's stored path becomes below the base directory,
// what -jw makes of it, and every way a target is refused. The whole-program tests run the same
// names through the real binary and the disk.
#include <gtest/gtest.h>

#include <string>

#include "members/target.hpp"

namespace {

// One row of the table: the request given to target_of, the refusal expected, and the path and
// base expected when the request is accepted. A null path means the expected path is the base
// directory followed by the kept name, built in the test. Path and base are checked only for None
// and TooLong.
struct TargetCase {
    const char* name;
    oku::TargetRequest request;
    oku::TargetRefusal refused;
    const char* path;  // when not refused
    const char* base;
};

// With the 4-byte base "OUT\" in front, LONG_NAME makes a path of TARGET_PATH_MAX + 1 bytes, one
// over the limit. LONGEST_NAME makes exactly TARGET_PATH_MAX, which is still accepted.
const std::string LONG_NAME(oku::TARGET_PATH_MAX - 3, 'A');
const std::string LONGEST_NAME(oku::TARGET_PATH_MAX - 4, 'A');

// The expected paths show which parts of a kept name are dropped and which make it refused. Any
// number of drive prefixes and leading separators of either kind are dropped, while a '/' inside
// the name stays as it is. Only a component that is exactly ".." refuses the target, wherever it
// stands; "..A", "B.." and "..." are ordinary names.
const TargetCase CASES[] = {
    {.name = "plain", .request = {.base_directory = "OUT\\", .kept = "DIR\\A.TXT"},
     .refused = oku::TargetRefusal::None, .path = "OUT\\DIR\\A.TXT", .base = "OUT\\"},
    {.name = "no_base", .request = {.kept = "A.TXT"},
     .refused = oku::TargetRefusal::None, .path = "A.TXT", .base = ""},
    {.name = "drive_and_root_dropped", .request = {.base_directory = "OUT\\", .kept = "C:\\\\/DIR/A.TXT"},
     .refused = oku::TargetRefusal::None, .path = "OUT\\DIR/A.TXT", .base = "OUT\\"},
    {.name = "two_drives_dropped", .request = {.base_directory = "OUT\\", .kept = "C:D:A.TXT"},
     .refused = oku::TargetRefusal::None, .path = "OUT\\A.TXT", .base = "OUT\\"},
    {.name = "dots_in_a_name_stay", .request = {.kept = "..A\\B..\\...\\C"},
     .refused = oku::TargetRefusal::None, .path = "..A\\B..\\...\\C", .base = ""},
    {.name = "dotdot_first", .request = {.base_directory = "OUT\\", .kept = "..\\A.TXT"},
     .refused = oku::TargetRefusal::LeadsOutside, .path = "", .base = ""},
    {.name = "dotdot_after_root", .request = {.kept = "\\..\\A.TXT"},
     .refused = oku::TargetRefusal::LeadsOutside, .path = "", .base = ""},
    {.name = "dotdot_inside_forward", .request = {.kept = "A/../../B"},
     .refused = oku::TargetRefusal::LeadsOutside, .path = "", .base = ""},
    {.name = "dotdot_last", .request = {.kept = "A\\.."},
     .refused = oku::TargetRefusal::LeadsOutside, .path = "", .base = ""},
    {.name = "cut_name", .request = {.base_directory = "OUT\\", .kept = "A.TXT", .name_cut = true},
     .refused = oku::TargetRefusal::NameCut, .path = "", .base = ""},
    {.name = "longest", .request = {.base_directory = "OUT\\", .kept = LONGEST_NAME},
     .refused = oku::TargetRefusal::None, .path = nullptr, .base = "OUT\\"},
    {.name = "too_long", .request = {.base_directory = "OUT\\", .kept = LONG_NAME},
     .refused = oku::TargetRefusal::TooLong, .path = nullptr, .base = "OUT\\"},
    // -jw: the user's file, whatever the member is called; its directory is the user's.
    {.name = "single_output", .request = {.single_output_given = true, .single_output = "D\\E\\ONE.OUT", .kept = "..\\X"},
     .refused = oku::TargetRefusal::None, .path = "D\\E\\ONE.OUT", .base = "D\\E\\"},
    {.name = "single_output_of_a_cut_name", .request = {.single_output_given = true, .single_output = "ONE.OUT", .name_cut = true},
     .refused = oku::TargetRefusal::None, .path = "ONE.OUT", .base = ""},
};

// There is no setup of its own: each table row is one instance.
class TargetResolution : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetResolution, Resolve) {
    const TargetCase& c = GetParam();
    // target_of is given only the request, so the result depends on nothing but the row.
    const oku::MemberTarget t = oku::target_of(c.request);
    EXPECT_EQ(t.refused, c.refused);
    // Only these two outcomes carry a path. TooLong keeps the full path it built, so its length
    // can be checked here.
    if (c.refused == oku::TargetRefusal::None || c.refused == oku::TargetRefusal::TooLong) {
        // The rows with long names leave the path null so it is computed rather than spelled out.
        const std::string expected = c.path ? c.path : std::string(c.request.base_directory) + std::string(c.request.kept);
        EXPECT_EQ(t.path, expected);
        EXPECT_EQ(t.base, c.base);
        // This ties TooLong to a length strictly over the limit. The "longest" row, at exactly
        // TARGET_PATH_MAX, must not be refused.
        EXPECT_EQ(t.path.size() > oku::TARGET_PATH_MAX, c.refused == oku::TargetRefusal::TooLong);
    }
}

// Each row's name becomes the test name, so names must be unique and use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, TargetResolution, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<TargetCase>& p) { return std::string(p.param.name); });

}  // namespace
