// Files the program writes (the name list of -l, the index file of -ji, the comment file of -z)
// are never written through a symbolic link that stands in their place, dangling or not, with
// or without -y: the run says so and ends with "Can't open %s", and the link's target is left
// as it was. Regular files are still replaced or appended to, and new ones made. Each case runs
// the real program in a temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/recipe.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr const char* PRECIOUS = "precious\n";

void build_plain(const TempDir& d) {
    const fs::path recipe = fs::path(OKU_TEST_DIR) / "cli" / "recipes" / "plain.recipe";
    std::string error;
    const auto files = build_recipe(parse_recipe(read_file(recipe.string()), recipe.parent_path()), error);
    ASSERT_TRUE(error.empty()) << error;
    write_file(d.file("PLAIN.OKU"), files.at(0));
}

void link_to(const TempDir& d, const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), d.file(name).c_str()), 0);
}

// A planted link NAME that points at victim.txt, which holds PRECIOUS.
std::function<void(const TempDir&)> planted_link(const std::string& name) {
    return [name](const TempDir& d) {
        write_file(d.file("victim.txt"), PRECIOUS);
        link_to(d, name, "victim.txt");
    };
}

struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> args;
    int exit_code;
    std::string out_ends_with;
    std::map<std::string, std::optional<std::string>> files;  // content afterwards; none: absent
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OutputFiles : public testing::TestWithParam<Case> {};

TEST_P(OutputFiles, AreNeverWrittenThroughLinks) {
    const Case& c = GetParam();
    TempDir d;
    build_plain(d);
    if (c.prepare) c.prepare(d);
    ProcessOptions o;
    o.cwd = d.path;
    const ProcessResult r = run_oku(c.args, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.out_ends_with)) << r.out;
    for (const auto& [name, content] : c.files) {
        if (!content) {
            EXPECT_FALSE(exists(d.file(name))) << name;
            continue;
        }
        EXPECT_EQ(read_file(d.file(name)), *content) << name;
    }
}

const Case CASES[] = {
    {.name = "IndexFileOverALink", .prepare = planted_link("INDEX.TXT"), .args = {"l", "-jiindex.txt", "plain"},
     .exit_code = 6, .out_ends_with = "INDEX.TXT is a symbolic link, not written through\n\nCan't open INDEX.TXT\n",
     .files = {{"victim.txt", PRECIOUS}}},
    {.name = "NameListOverADanglingLink", .prepare = [](const TempDir& d) { link_to(d, "NAMES.OUT", "made.txt"); },
     .args = {"l", "-lnames.out", "plain"}, .exit_code = 6,
     .out_ends_with = "NAMES.OUT is a symbolic link, not written through\n\nCan't open NAMES.OUT\n",
     .files = {{"made.txt", std::nullopt}}},
    {.name = "NameListOverALinkWithYes", .prepare = planted_link("NAMES.OUT"),
     .args = {"l", "-y", "-lnames.out", "plain"}, .exit_code = 6,
     .out_ends_with = "NAMES.OUT is a symbolic link, not written through\n\nCan't open NAMES.OUT\n",
     .files = {{"victim.txt", PRECIOUS}}},
    {.name = "CommentFileOverALinkWithYes", .prepare = planted_link("COMMENT.TXT"),
     .args = {"e", "-y", "-zcomment.txt", "plain"}, .exit_code = 6,
     .out_ends_with = "Extracting comment to COMMENT.TXT\nCOMMENT.TXT is a symbolic link, not written through\n\nCan't open COMMENT.TXT\n",
     .files = {{"victim.txt", PRECIOUS}}},
    {.name = "NameListOverARegularFileWithYes",
     .prepare = [](const TempDir& d) { write_file(d.file("NAMES.OUT"), "a much longer old content\n"); },
     .args = {"l", "-y", "-lnames.out", "plain", "*.c"}, .exit_code = 0,
     .out_ends_with = "    2 files          14         14 1.000 \n", .files = {{"NAMES.OUT", "*.C\n"}}},
    {.name = "NewNameList", .prepare = nullptr, .args = {"l", "-lnames.out", "plain", "*.c"}, .exit_code = 0,
     .out_ends_with = "    2 files          14         14 1.000 \n", .files = {{"NAMES.OUT", "*.C\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Links, OutputFiles, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

}  // namespace
}  // namespace okutest
