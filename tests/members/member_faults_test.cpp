// Extraction that cannot finish: a full disk and a break in the middle of a member. The real
// program runs with a limit on the size of the files it writes and SIGXFSZ at its default
// action (the program keeps the signal from killing it, so that a write past the limit fails
// as on a full disk, here and in CI alike), with standard output sent to a file that cannot
// grow, with -jw naming a device that is always full, and with SIGINT sent while a large member
// is being written. A file this member made is deleted and never reported good; a file it only
// continued (-jx, or a part from an earlier volume) keeps what it holds, and the run says so.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr const char* DISK_FULL = "\nCan't write file. Disk full?\n";
constexpr const char* BREAK = "\nBreak signaled!\n";
constexpr int DISK_FULL_CODE = 5;
constexpr int BREAK_CODE = 2;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

long long size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

struct FullCase {
    const char* name;
    const char* members;                  // member lines of FULL.OKU
    std::vector<std::string> args;
    long long limit;                      // bytes a file may hold
    std::vector<std::string> kept;        // name=size of files left (size -1: any)
    std::vector<std::string> gone;        // files that must not be there
    int good;                             // how many "CRC OK" lines come before the end
    std::vector<std::string> planted;     // name=content of files there before the run
    std::vector<std::string> shown;       // further texts on standard output
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

class DiskFull : public testing::TestWithParam<FullCase> {};

TEST_P(DiskFull, EndsTheRunWithoutAHalfFile) {
    const FullCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, std::string("archive name=FULL.OKU\n") + c.members, "FULL.OKU"));
    for (const std::string& p : c.planted) {
        const auto eq = p.find('=');
        write_file(work.file(p.substr(0, eq)), p.substr(eq + 1));
    }
    ProcessOptions options;
    options.cwd = work.path;
    options.file_size_limit = c.limit;
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(r.exit_code, DISK_FULL_CODE) << r.out << r.err;
    EXPECT_NE(r.out.find(DISK_FULL), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.out, "CRC OK"), static_cast<std::size_t>(c.good)) << r.out;
    for (const std::string& k : c.kept) {
        const auto eq = k.find('=');
        const std::string file = work.file(k.substr(0, eq));
        EXPECT_TRUE(exists(file)) << file;
        const long long want = std::stoll(k.substr(eq + 1));
        if (want >= 0) {
            EXPECT_EQ(size_of(file), want) << file;
        }
    }
    for (const std::string& g : c.gone) EXPECT_FALSE(exists(work.file(g))) << g;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    EXPECT_TRUE(temporary_files(work.path).empty()) << r.out;
}

const FullCase FULL_CASES[] = {
    {.name = "stored_member_past_the_limit",
     .members = "member name=SMALL.BIN data-size=100\nmember name=BIG.BIN data-size=200000\nmember name=AFTER.BIN data=x\n",
     .args = {"e", "-y", "full"}, .limit = 50000, .kept = {"SMALL.BIN=100"}, .gone = {"BIG.BIN", "AFTER.BIN"},
     .good = 1, .planted = {}, .shown = {}},
    {.name = "text_member_past_the_limit", .members = "member name=BIG.TXT type=text data-size=200000\n",
     .args = {"e", "-y", "full"}, .limit = 50000, .kept = {}, .gone = {"BIG.TXT"}, .good = 0, .planted = {},
     .shown = {}},
    {.name = "packed_member_past_the_limit", .members = "member name=BIG.BIN method=1 pack data-size=200000\n",
     .args = {"x", "-y", "full"}, .limit = 50000, .kept = {}, .gone = {"BIG.BIN"}, .good = 0, .planted = {},
     .shown = {}},
    {.name = "packed_member_into_a_new_folder", .members = "member name=DIR\\BIG.BIN method=3 pack data-size=200000\n",
     .args = {"x", "-y", "full"}, .limit = 50000, .kept = {}, .gone = {"DIR/BIG.BIN"}, .good = 0, .planted = {},
     .shown = {}},
    // The whole member waits in the stream's buffer: the failure comes when it is closed.
    {.name = "binary_member_failing_at_close", .members = "member name=MID.BIN data-size=3000\n",
     .args = {"e", "-y", "full"}, .limit = 1024, .kept = {}, .gone = {"MID.BIN"}, .good = 0, .planted = {},
     .shown = {}},
    {.name = "text_member_failing_at_close",
     .members = "member name=MID.TXT type=text data=\"line\\nline\\nline\\nline\\n\"\n",
     .args = {"e", "-y", "full"}, .limit = 10, .kept = {}, .gone = {"MID.TXT"}, .good = 0, .planted = {}, .shown = {}},
    // -jr keeps what was written.
    {.name = "kept_with_jr", .members = "member name=BIG.BIN data-size=200000\n", .args = {"e", "-y", "-jr", "full"},
     .limit = 50000, .kept = {"BIG.BIN=-1"}, .gone = {}, .good = 0, .planted = {}, .shown = {}},
    // A file continued at a -jx position was not made by this member: it stays.
    {.name = "continued_file_is_kept", .members = "member name=BIG.BIN data-size=200000\n",
     .args = {"e", "-y", "-jx5", "full"}, .limit = 50000, .kept = {"BIG.BIN=50000"}, .gone = {}, .good = 0,
     .planted = {"BIG.BIN=0123456789"},
     .shown = {"Extracting BIG.BIN       at position 5", "Kept BIG.BIN as far as it was written\n"}},
};

INSTANTIATE_TEST_SUITE_P(Members, DiskFull, testing::ValuesIn(FULL_CASES),
                         [](const testing::TestParamInfo<FullCase>& p) { return std::string(p.param.name); });

// P with standard output redirected to a file that cannot take the member: the run ends as on a
// full disk, for a binary member too (whose bytes wait in the buffer until the member ends).
TEST(DiskFullOutput, PrintToAFullFile) {
    for (const char* member : {"member name=MID.BIN data-size=3000\n", "member name=MID.TXT type=text data-size=3000\n"}) {
        SCOPED_TRACE(member);
        TempDir work;
        ASSERT_NO_FATAL_FAILURE(build_archive(work.path, std::string("archive name=FULL.OKU\n") + member, "FULL.OKU"));
        ProcessOptions options;
        options.cwd = work.path;
        options.file_size_limit = 1024;
        const ProcessResult r = run_process("/bin/sh", {"-c", "exec \"$0\" p full > PRINTED", OKU_BINARY}, options);
        EXPECT_EQ(r.exit_code, DISK_FULL_CODE) << r.err;
        EXPECT_NE(r.err.find(DISK_FULL), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("CRC OK"), std::string::npos) << r.err;
    }
}

// A character device for -jw: a private one made by the test when it may (so that nothing
// happens to the system's own), else the system's, which a run without privileges cannot harm.
std::string device(TempDir& dir, const char* name, unsigned minor) {
    const std::string own = dir.file(name);
    if (::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return own;
    if (::geteuid() == 0) return {};
    return std::string("/dev/") + name;
}

// -jw names a device on purpose: a full one ends the run as a full disk, and the device is
// neither deleted nor given the member's time or read-only attribute.
TEST(DiskFullOutput, SingleOutputDeviceThatIsFull) {
    TempDir work;
    const std::string full = device(work, "full", 7);
    if (full.empty()) GTEST_SKIP() << "no device of our own can be made here";
    ASSERT_NO_FATAL_FAILURE(build_archive(
        work.path, "archive name=FULL.OKU\nmember name=RO.BIN data-size=100000 attr=0x01 date=1990-01-01\n", "FULL.OKU"));
    struct stat before {};
    ASSERT_EQ(::stat(full.c_str(), &before), 0);
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_oku({"e", "-y", "-jw" + full, "full"}, options);
    EXPECT_EQ(r.exit_code, DISK_FULL_CODE) << r.out << r.err;
    EXPECT_NE(r.out.find(DISK_FULL), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("CRC OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Kept"), std::string::npos) << r.out;  // a device is no file to keep
    struct stat after {};
    ASSERT_EQ(::stat(full.c_str(), &after), 0) << "the device is gone";
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_mode, before.st_mode);
}

// A device that takes everything: the members are extracted "into" it, and after each one the
// device keeps its permissions and is not deleted, by E with a read-only member or by B.
TEST(SingleOutput, DeviceThatTakesEverything) {
    TempDir work;
    const std::string null = device(work, "null", 3);
    if (null.empty()) GTEST_SKIP() << "no device of our own can be made here";
    ASSERT_NO_FATAL_FAILURE(build_archive(
        work.path, "archive name=DEV.OKU\nmember name=RO.BIN data-size=50000 attr=0x01 date=1990-01-01\n"
                   "member name=BAD.BIN data=bad crc=1\n", "DEV.OKU"));
    struct stat before {};
    ASSERT_EQ(::stat(null.c_str(), &before), 0);
    ProcessOptions options;
    options.cwd = work.path;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"e", "-y", "-jw" + null, "dev"},
                                                 std::vector<std::string>{"b", "-y", "-jqtrue", "-jw" + null, "dev"}}) {
        const ProcessResult r = run_oku(args, options);
        EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
        EXPECT_EQ(occurrences(r.out, "CRC OK"), 1u) << r.out;
        EXPECT_EQ(occurrences(r.out, "CRC error!"), 1u) << r.out;
        EXPECT_EQ(r.out.find("Kept"), std::string::npos) << r.out;
        struct stat after {};
        ASSERT_EQ(::stat(null.c_str(), &after), 0) << "the device is gone after " << args[0];
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (null.rfind(work.path, 0) == 0) {
            EXPECT_EQ(after.st_mtime, before.st_mtime);  // only a device of our own stays untouched by writes
        }
    }
}

// A packed member big enough that the run is still writing it when the test sees the file grow.
constexpr const char* HUGE_MEMBER = "member name=HUGE.BIN method=1 pack data-size=134217728\n";

struct BreakCase {
    const char* name;
    std::string recipe;
    std::vector<std::string> args;
    std::string planted;                  // HUGE.BIN there before the run (empty: none)
    bool in_place;                        // HUGE.BIN is written where it stands (else as a new file that
                                          //   has no name of its own until it passed)
    long long signal_at;                  // SIGINT goes when HUGE.BIN holds this many bytes, or for a
                                          //   new file, when the program has read this many
    long long kept;                       // HUGE.BIN is left, with more bytes than this (and the run
                                          //   says so); -1: it is not
    int good;                             // "CRC OK" lines before the break
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class Break : public testing::TestWithParam<BreakCase> {};

TEST_P(Break, InTheMiddleOfAMember) {
    const BreakCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, c.recipe, "HUGE.OKU"));
    if (!c.planted.empty()) write_file(work.file("HUGE.BIN"), c.planted);
    ProcessOptions options;
    options.cwd = work.path;
    options.signal_number = SIGINT;
    if (c.in_place) {
        options.signal_when_file = work.file("HUGE.BIN");
        options.signal_when_size = c.signal_at;
    } else {
        options.signal_when_read = c.signal_at;
    }
    options.timeout_seconds = 60;
    const ProcessResult r = run_oku(c.args, options);

    ASSERT_NE(r.exit_code, 0) << "the member was done before the break arrived:\n" << r.out;
    EXPECT_EQ(r.exit_code, BREAK_CODE) << r.out << r.err;
    EXPECT_NE(r.out.find(BREAK), std::string::npos) << r.out;
    EXPECT_EQ(occurrences(r.out, "CRC OK"), static_cast<std::size_t>(c.good)) << r.out;
    if (c.kept >= 0) {
        EXPECT_GT(size_of(work.file("HUGE.BIN")), c.kept);
        EXPECT_NE(r.out.find("Kept HUGE.BIN as far as it was written\n"), std::string::npos) << r.out;
    } else {
        EXPECT_FALSE(exists(work.file("HUGE.BIN")));
        EXPECT_EQ(r.out.find("Kept"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(temporary_files(work.path).empty()) << r.out;
}

const BreakCase BREAK_CASES[] = {
    {.name = "new_file_is_deleted", .recipe = std::string("archive name=HUGE.OKU\n") + HUGE_MEMBER,
     .args = {"e", "-y", "-i", "huge"}, .planted = "", .in_place = false, .signal_at = 250000, .kept = -1, .good = 0},
    {.name = "continued_at_a_position_is_kept", .recipe = std::string("archive name=HUGE.OKU\n") + HUGE_MEMBER,
     .args = {"e", "-y", "-i", "-jx5", "huge"}, .planted = "0123456789", .in_place = true, .signal_at = 1000000,
     .kept = 999999, .good = 0},
    // The part from the first volume is kept when the break comes in the second part.
    {.name = "part_after_an_earlier_volume_is_kept",
     .recipe = "archive name=HUGE.OKU\nmember name=HUGE.BIN method=1 pack data-size=134217728 split=100000,134117728\nvolume\n",
     .args = {"e", "-y", "-v", "-i", "huge"}, .planted = "", .in_place = false, .signal_at = 250000, .kept = 100000,
     .good = 1},
};

INSTANTIATE_TEST_SUITE_P(Members, Break, testing::ValuesIn(BREAK_CASES),
                         [](const testing::TestParamInfo<BreakCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
