// The program started with a standard descriptor closed (as by >&-, <&- or 2>&-): the descriptor
// is opened on /dev/null first thing, so the files the program opens later never take its place.
// Without that, the listing went into the index file, messages of command P into the index file,
// and the answer at a listing pause was read from the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

// Enough members that the listing, or the messages of command P, fill the output buffer and are
// written while the run goes on, and that the archive is read in several blocks.
constexpr int MEMBERS = 300;

// The index file of MANY.OKU and, when listed, its members.
const std::regex INDEX_LINES("File Date  Time        Position Filename\n"
                             "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:          0 MANY\\.OKU\n"
                             "(M\\d{3}\\.TXT\n)*");

void build_many(const TempDir& d) {
    Archive a;
    for (int i = 0; i < MEMBERS; ++i) {
        std::string n = std::to_string(i);
        a.members.push_back(stored_member("M" + std::string(3 - n.size(), '0') + n + ".TXT", "member data\n"));
    }
    write_file(d.file("MANY.OKU"), build(a));
}

struct Case {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> args;
    int exit_code;
    std::string out_ends_with;   // standard output, when it is open
    std::string err_ends_with;   // standard error, when it is open
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ClosedDescriptors : public testing::TestWithParam<Case> {};

TEST_P(ClosedDescriptors, AreNotTakenByFiles) {
    const Case& c = GetParam();
    TempDir d;
    build_many(d);
    ProcessOptions o;
    o.cwd = d.path;
    o.closed_fds = c.closed;
    const ProcessResult r = run_oku(c.args, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.out_ends_with)) << r.out;
    EXPECT_TRUE(r.err.ends_with(c.err_ends_with)) << r.err;
    const bool index_given = std::find(c.args.begin(), c.args.end(), "-jiindex.txt") != c.args.end();
    EXPECT_EQ(exists(d.file("INDEX.TXT")), index_given);
    if (index_given) {
        const std::string index = read_file(d.file("INDEX.TXT"));
        EXPECT_TRUE(std::regex_match(index, INDEX_LINES)) << index;
    }
}

const Case CASES[] = {
    // The listing goes nowhere; the index file holds its own lines only.
    {.name = "OutputClosedWithAnIndexFile", .closed = {1}, .args = {"l", "-jiindex.txt", "many"}, .exit_code = 0,
     .out_ends_with = "", .err_ends_with = ""},
    // Command P writes its messages to standard error.
    {.name = "ErrorClosedWithAnIndexFile", .closed = {2}, .args = {"p", "-jiindex.txt", "many"}, .exit_code = 0,
     .out_ends_with = "", .err_ends_with = ""},
    // The pause reads its answer from an input that has ended, not from the archive.
    {.name = "InputClosedAtAPause", .closed = {0}, .args = {"l", "-jp5", "many"}, .exit_code = 2,
     .out_ends_with = "Press ENTER to continue: [YNAQ] \nCan't read file or unexpected end of file\n",
     .err_ends_with = ""},
    {.name = "AllClosed", .closed = {0, 1, 2}, .args = {"l", "-jiindex.txt", "many"}, .exit_code = 0,
     .out_ends_with = "", .err_ends_with = ""},
};

INSTANTIATE_TEST_SUITE_P(StandardStreams, ClosedDescriptors, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

}  // namespace
}  // namespace okutest
