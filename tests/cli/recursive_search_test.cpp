// -r searches the archive name's pattern in every subdirectory, each once: a symbolic link to a
// directory is not followed (a link to a parent or to "." would make the walk repeat itself or
// grow without end), while a link to an archive file is an archive like any other. Each case
// builds a tree in a temporary directory and lists it with the real program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

std::string small_archive() {
    Archive a;
    a.members.push_back(stored_member("A.TXT", "a"));
    return build(a);
}

void make_dir(const TempDir& d, const std::string& name) { ASSERT_EQ(::mkdir(d.file(name).c_str(), 0755), 0); }
void make_link(const TempDir& d, const std::string& name, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), d.file(name).c_str()), 0);
}

struct Case {
    const char* name;
    std::function<void(const TempDir& work, const TempDir& elsewhere)> prepare;
    std::vector<std::string> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecursiveSearch : public testing::TestWithParam<Case> {};

TEST_P(RecursiveSearch, FindsEachArchiveOnce) {
    TempDir work, elsewhere;
    GetParam().prepare(work, elsewhere);
    ProcessOptions o;
    o.cwd = work.path;
    o.timeout_seconds = 10;
    const ProcessResult r = run_oku({"l", "-r", "*.oku"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(processed_archives(r.out), GetParam().expected) << r.out;
}

const Case CASES[] = {
    {"LinkToTheParent",
     [](const TempDir& d, const TempDir&) {
         write_file(d.file("A.OKU"), small_archive());
         make_dir(d, "SUB");
         write_file(d.file("SUB/B.OKU"), small_archive());
         make_link(d, "SUB/UP", "..");
     },
     {"A.OKU", "SUB\\B.OKU"}},
    {"TwoLinksToItself",
     [](const TempDir& d, const TempDir&) {
         write_file(d.file("A.OKU"), small_archive());
         make_link(d, "HERE", ".");
         make_link(d, "THERE", ".");
         make_dir(d, "SUB");
         make_link(d, "SUB/AGAIN", "../SUB");
         write_file(d.file("SUB/B.OKU"), small_archive());
     },
     {"A.OKU", "SUB\\B.OKU"}},
    {"LinkToADirectoryElsewhere",
     [](const TempDir& d, const TempDir& other) {
         write_file(d.file("A.OKU"), small_archive());
         write_file(other.file("C.OKU"), small_archive());
         make_link(d, "OTHER", other.path);
     },
     {"A.OKU"}},
    {"LinkToAnArchive",
     [](const TempDir& d, const TempDir&) {
         make_dir(d, "SUB");
         write_file(d.file("SUB/B.OKU"), small_archive());
         make_link(d, "LINKED.OKU", "SUB/B.OKU");
     },
     {"LINKED.OKU", "SUB\\B.OKU"}},
};

INSTANTIATE_TEST_SUITE_P(Links, RecursiveSearch, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

}  // namespace
}  // namespace okutest
