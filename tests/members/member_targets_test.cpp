// What a member's target may be, checked through the real program: a directory member needs a
// directory of its own (a file in its place or among its parents is an error, no "CRC OK"); a file
// written where it stands (a continued part, -jx) must have no other name; a member whose data is
// longer or shorter than its header says is damaged, however its CRC came out; -jd holds while a
// member is written, not only by its declared size; and a run killed outright leaves nothing under
// a member's name but a temporary file that says what it is.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// Every regular file below dir (relative, '/' separated) with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path().string());
    return files;
}

struct TargetCase {
    const char* name;
    const char* members;                       // member lines of T.OKU
    std::vector<std::string> args;
    std::vector<std::string> planted;          // name=content of files made before the run
    std::vector<std::string> linked;           // name=existing: a hard link made before the run
    std::string answers;                       // standard input
    int exit_code;
    std::vector<std::string> shown;            // texts on standard output
    std::map<std::string, std::string> after;  // every file besides T.OKU afterwards, with its bytes
    int good;                                  // "CRC OK" lines
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class Targets : public testing::TestWithParam<TargetCase> {};

TEST_P(Targets, AreWhatTheMemberNeeds) {
    const TargetCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, std::string("archive name=T.OKU\n") + c.members, "T.OKU"));
    for (const std::string& p : c.planted) {
        const auto eq = p.find('=');
        fs::create_directories(fs::path(work.file(p.substr(0, eq))).parent_path());
        write_file(work.file(p.substr(0, eq)), p.substr(eq + 1));
    }
    for (const std::string& l : c.linked) {
        const auto eq = l.find('=');
        fs::create_hard_link(work.file(l.substr(eq + 1)), work.file(l.substr(0, eq)));
    }
    ProcessOptions options;
    options.cwd = work.path;
    if (!c.answers.empty()) options.stdin_data = c.answers;
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nnot in:\n" << r.out;
    std::size_t good = 0;
    for (auto at = r.out.find("CRC OK"); at != std::string::npos; at = r.out.find("CRC OK", at + 1)) ++good;
    EXPECT_EQ(good, static_cast<std::size_t>(c.good)) << r.out;
    std::map<std::string, std::string> left = files_below(work.path);
    left.erase("T.OKU");
    EXPECT_EQ(left, c.after) << r.out;
    EXPECT_EQ(r.out.find(".oku-"), std::string::npos) << "a temporary name was shown:\n" << r.out;
}

const TargetCase TARGET_CASES[] = {
    {.name = "directory_member_where_a_file_stands",
     .members = "member name=DOCS type=dir data=\"\"\nmember name=OK.TXT data=ok\n",
     .args = {"x", "-y", "t"}, .planted = {"DOCS=a file"}, .linked = {}, .answers = "", .exit_code = 2,
     .shown = {"Can't make directory DOCS\nSkipped DOCS\n", "    1 file(s)\n"},
     .after = {{"DOCS", "a file"}, {"OK.TXT", "ok"}}, .good = 1},
    // Asked first, as for any existing target: the answer does not make a directory of a file.
    {.name = "directory_member_where_a_file_stands_asked", .members = "member name=DOCS type=dir data=\"\"\n",
     .args = {"x", "t"}, .planted = {"DOCS=a file"}, .linked = {}, .answers = "y\n", .exit_code = 1,
     .shown = {"Overwrite? [YNAQ] Can't make directory DOCS\nSkipped DOCS\n"}, .after = {{"DOCS", "a file"}},
     .good = 0},
    {.name = "directory_member_below_a_file",
     .members = "member name=A\\B type=dir data=\"\"\n",
     .args = {"x", "-y", "t"}, .planted = {"A=a file"}, .linked = {}, .answers = "", .exit_code = 1,
     .shown = {"Can't make directory A\nSkipped A\\B\n"}, .after = {{"A", "a file"}}, .good = 0},
    // Declined: skipped, not counted as an error of the run.
    {.name = "directory_member_declined",
     .members = "member name=DOCS type=dir data=\"\"\nmember name=OK.TXT data=ok\n", .args = {"x", "t"}, .planted = {},
     .linked = {}, .answers = "n\n", .exit_code = 0,
     .shown = {"DOCS, Create this directory? [YNAQ] Skipped DOCS\n", "    1 file(s)\n"}, .after = {{"OK.TXT", "ok"}},
     .good = 1},
    {.name = "directory_member_made",
     .members = "member name=A\\B type=dir data=\"\"\nmember name=A\\B\\F.TXT data=f\n", .args = {"x", "-y", "t"},
     .planted = {}, .linked = {}, .answers = "", .exit_code = 0, .shown = {"    2 file(s)\n"},
     .after = {{"A/B/F.TXT", "f"}}, .good = 2},
    // A file continued where it stands is written through its one name only.
    {.name = "continued_file_with_another_name", .members = "member name=BIG.BIN data=member\n",
     .args = {"e", "-y", "-jx5", "t"}, .planted = {"ELSEWHERE/V.BIN=0123456789"}, .linked = {"BIG.BIN=ELSEWHERE/V.BIN"},
     .answers = "", .exit_code = 1, .shown = {"BIG.BIN has other links, not written in place\nSkipped BIG.BIN\n"},
     .after = {{"BIG.BIN", "0123456789"}, {"ELSEWHERE/V.BIN", "0123456789"}}, .good = 0},
    {.name = "continued_file_with_one_name",
     .members = "member name=BIG.BIN data=member\n",
     .args = {"e", "-y", "-jx5", "t"}, .planted = {"BIG.BIN=0123456789"}, .linked = {}, .answers = "", .exit_code = 0,
     .shown = {"Extracting BIG.BIN       at position 5  "}, .after = {{"BIG.BIN", "01234member"}}, .good = 1},
    // Sizes that lie: the bytes are the member's and so is the CRC, but not the length its header
    // gives. Damaged: nothing is left under its name, the old file stays.
    {.name = "data_longer_than_declared", .members = "member name=LONG.BIN data-size=200000 original-size=1\n",
     .args = {"e", "-y", "t"}, .planted = {"LONG.BIN=old"}, .linked = {}, .answers = "", .exit_code = 3,
     .shown = {"CRC error!\n"}, .after = {{"LONG.BIN", "old"}}, .good = 0},
    {.name = "data_shorter_than_declared", .members = "member name=SHORT.BIN data=abcd original-size=0x40000000\n",
     .args = {"e", "-y", "t"}, .planted = {}, .linked = {}, .answers = "", .exit_code = 3, .shown = {"CRC error!\n"},
     .after = {}, .good = 0},
    {.name = "no_data_declared_4_gib", .members = "member name=NONE.BIN data=\"\" original-size=0xFFFFFFFF crc=0\n",
     .args = {"e", "-y", "t"}, .planted = {}, .linked = {}, .answers = "", .exit_code = 3, .shown = {"CRC error!\n"},
     .after = {}, .good = 0},
    {.name = "data_shorter_than_declared_packed",
     .members = "member name=SHORT.BIN method=1 pack data=abcdabcdabcd original-size=13\n", .args = {"e", "-y", "t"},
     .planted = {}, .linked = {}, .answers = "", .exit_code = 3, .shown = {"CRC error!\n"}, .after = {}, .good = 0},
    // -jr keeps damaged output in place of the old file.
    {.name = "data_longer_than_declared_kept", .members = "member name=LONG.BIN data=0123456789 original-size=4\n",
     .args = {"e", "-y", "-jr", "t"}, .planted = {"LONG.BIN=old"}, .linked = {}, .answers = "", .exit_code = 3,
     .shown = {"CRC error!\n"}, .after = {{"LONG.BIN", "0123456789"}}, .good = 0},
    {.name = "data_longer_than_declared_tested", .members = "member name=LONG.BIN data=0123456789 original-size=4\n",
     .args = {"t", "t"}, .planted = {}, .linked = {}, .answers = "", .exit_code = 3, .shown = {"CRC error!\n"},
     .after = {}, .good = 0},
};

INSTANTIATE_TEST_SUITE_P(Members, Targets, testing::ValuesIn(TARGET_CASES),
                         [](const testing::TestParamInfo<TargetCase>& p) { return std::string(p.param.name); });

// A member that replaces a file takes its place as a new file with the old one's permissions: a
// private file stays private, a read-only member still loses the write permissions.
TEST(ReplacedFile, KeepsItsPermissions) {
    struct Case {
        const char* attributes;
        mode_t before;
        mode_t after;
    };
    for (const Case& c : {Case{"0x20", 0600, 0600}, Case{"0x20", 0640, 0640}, Case{"0x21", 0660, 0440}}) {
        TempDir work;
        ASSERT_NO_FATAL_FAILURE(build_archive(
            work.path, std::string("archive name=P.OKU\nmember name=ONE.TXT data=member attr=") + c.attributes + "\n",
            "P.OKU"));
        write_file(work.file("ONE.TXT"), "old");
        ::chmod(work.file("ONE.TXT").c_str(), c.before);
        ProcessOptions options;
        options.cwd = work.path;
        const ProcessResult r = run_oku({"e", "-y", "p"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        struct stat st {};
        ASSERT_EQ(::stat(work.file("ONE.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.after) << std::oct << c.before << " " << c.attributes;
        EXPECT_EQ(read_file(work.file("ONE.TXT")), "member");
    }
}

// A member whose header declares one byte but whose data runs on: -jd measured it by its declared
// size, and measures the disk again once it is past that, stopping it before the reserve is eaten.
TEST(DiskReserve, HoldsWhileAMemberIsWritten) {
    constexpr unsigned long long DATA = 24ull << 20;
    constexpr unsigned long long ROOM = 6ull << 20;  // what the reserve leaves for the member
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(
        work.path, "archive name=R.OKU\nmember name=RUNS.ON data-size=" + std::to_string(DATA) + " original-size=1\n",
        "R.OKU"));
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(work.path.c_str(), &vfs), 0);
    const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (free < 2 * ROOM) GTEST_SKIP() << "too little free space here";
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_oku({"e", "-y", "-jd" + std::to_string(free - ROOM), "r"}, options);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // Begun, then stopped: the check before it let it pass.
    EXPECT_NE(r.out.find("Extracting RUNS.ON"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Not enough disk space, Skipped RUNS.ON\n"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(work.file("RUNS.ON")));
    EXPECT_TRUE(temporary_files(work.path).empty());
}

// A run killed outright (no clean-up possible) leaves nothing under the member's name and the file
// it was to replace as it was: the member it was writing has no name yet, or, on a file system
// without unnamed files, a temporary one that tells what it is.
TEST(KilledRun, LeavesNothingButARecognisableTemporaryFile) {
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(
        work.path, "archive name=K.OKU\nmember name=HUGE.BIN method=1 pack data-size=134217728\n", "K.OKU"));
    write_file(work.file("HUGE.BIN"), "old");
    ProcessOptions options;
    options.cwd = work.path;
    options.signal_number = SIGKILL;
    options.signal_when_read = 250000;  // of about 1.6 MB: early, as the run may take two cores
    options.timeout_seconds = 60;
    const ProcessResult r = run_oku({"e", "-y", "k"}, options);
    ASSERT_EQ(r.exit_code, 128 + SIGKILL) << r.out;
    EXPECT_EQ(read_file(work.file("HUGE.BIN")), "old");
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(work.path)) {
        const std::string name = e.path().filename().string();
        if (name != "K.OKU" && name != "HUGE.BIN") others.push_back(name);
    }
    EXPECT_LE(others.size(), 1u);
    for (const std::string& name : others)
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.oku-[0-9a-v]{8}\.partial)"))) << name;
}

}  // namespace
}  // namespace okutest
