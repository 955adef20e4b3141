// Whole runs that fixture folders cannot express: the program checking its own file, outputs
// that carry the current time or the machine's free space, signals, the null device, and many
// runs inside one process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <regex>

#include "support/harness.hpp"
#include "support/inprocess.hpp"
#include "writer/recipe.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// A working folder holding the archive PLAIN.OKU of tests/cli/recipes/plain.recipe.
struct Work {
    TempDir dir;
    Work() { build_into("plain", "PLAIN.OKU"); }
    void build_into(const std::string& recipe_name, const std::string& file) {
        const fs::path recipe = fs::path(OKU_TEST_DIR) / "cli" / "recipes" / (recipe_name + ".recipe");
        std::string error;
        const auto files = build_recipe(parse_recipe(read_file(recipe.string()), recipe.parent_path()), error);
        ASSERT_TRUE(error.empty()) << error;
        const auto names = volume_names(file, files.size());
        for (std::size_t i = 0; i < files.size(); ++i) write_file(dir.file(names[i]), files[i]);
    }
    ProcessResult run(const std::vector<std::string>& args, ProcessOptions options = {}) {
        options.cwd = dir.path;
        return run_oku(args, options);
    }
};

TEST(CommandI, ChecksTheProgramFile) {
    TempDir d;
    const std::string good = d.file("oku");
    fs::copy_file(OKU_BINARY, good);
    const ProcessResult ok = run_process(good, {"i"});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, banner() + "Testing " + good + "  CRC OK    \n");

    // One changed byte in the middle of the file.
    std::string bytes = read_file(good);
    const std::string damaged = d.file("oku-damaged");
    bytes[bytes.size() / 2] ^= 0x01;
    write_file(damaged, bytes);
    ::chmod(damaged.c_str(), 0755);
    const ProcessResult bad = run_process(damaged, {"i"});
    EXPECT_EQ(bad.exit_code, 3);
    EXPECT_EQ(bad.out, banner() + "Testing " + damaged + "  CRC error!\n\nFound     1 error(s)!\n");

    // Without the check value nothing can be claimed.
    const std::string bare = d.file("oku-bare");
    bytes = read_file(good);
    write_file(bare, bytes.substr(0, bytes.size() - 12));
    ::chmod(bare.c_str(), 0755);
    const ProcessResult unchecked = run_process(bare, {"i"});
    EXPECT_EQ(unchecked.exit_code, 2);
    EXPECT_EQ(unchecked.out, banner() + "\nProgram file " + bare + " carries no check value\n");
}

TEST(IndexFile, RecordsEachArchiveAndListedMember) {
    Work w;
    const ProcessResult r = w.run({"l", "-jiindex.txt", "plain", "*.c"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::string index = read_file(w.dir.file("INDEX.TXT"));
    EXPECT_TRUE(std::regex_match(index, std::regex("File Date  Time        Position Filename\n"
                                                   "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:          0 PLAIN.OKU\n"
                                                   "A\\.C\nSUB\\\\B\\.C\n")))
        << index;
    // The index file is appended to.
    w.run({"l", "-jiindex.txt", "plain", "notes.txt"});
    EXPECT_NE(read_file(w.dir.file("INDEX.TXT")).find("A.C\nSUB\\B.C\nFile Date  Time"), std::string::npos);
}

TEST(DiskReserve, ListingReportsAnOverflow) {
    TempDir d;
    Archive a;
    for (int i = 0; i < 40; ++i) {
        Header m = stored_member("BIG" + std::to_string(i) + ".DAT", "");
        m.original_size = 0xFFFFFFFFu;  // 40 members of 4 GiB need more than any test machine has
        a.members.push_back(m);
    }
    write_file(d.file("big.oku"), build(a));
    ProcessOptions o;
    o.cwd = d.path;
    const ProcessResult r = run_oku({"l", "-jd1k", "big"}, o);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n   40 files  \\d+ +0 0\\.000 \n"
                                                    "Not enough disk space for extraction\\. Overflow by over \\d+ bytes\\.\n"
                                                    "\nFound     1 error\\(s\\)!\n$")))
        << r.out;
}

// -jd beside the real free space of the test's file system, on most machines far beyond what 32
// bits hold: a reserve 1 GiB above it is refused (as bytes and with K, by E and in the totals
// of L), one 1 GiB below it is kept where more than 5 GiB are free.
struct ReserveCase {
    const char* name;
    const char* command;
    long long offset;   // the reserve is the free space plus this many bytes
    bool in_k;          // given with K (thousands, rounded up)
    bool refused;
};

void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

class ReserveAroundFreeSpace : public testing::TestWithParam<ReserveCase> {};

constexpr long long GIB = 1LL << 30;

TEST_P(ReserveAroundFreeSpace, HoldsWithAnySize) {
    const ReserveCase& c = GetParam();
    TempDir d;
    Archive a;
    a.members.push_back(stored_member("ONE.BIN", std::string(5000, 'x')));
    write_file(d.file("RESERVE.OKU"), build(a));
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(d.path.c_str(), &vfs), 0);
    const long long free_bytes = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    if (c.offset < 0 && free_bytes <= 5 * GIB) GTEST_SKIP() << "only " << free_bytes << " bytes free";
    const long long reserve = free_bytes + c.offset;
    const std::string value = c.in_k ? std::to_string((reserve + 999) / 1000) + "K" : std::to_string(reserve);
    ProcessOptions o;
    o.cwd = d.path;
    const ProcessResult r = run_oku({c.command, "-y", "-jd" + value, "reserve"}, o);
    const std::string what = std::to_string(free_bytes) + " bytes free, -jd" + value + ":\n" + r.out;

    if (std::string(c.command) == "e") {
        EXPECT_EQ(r.out.find("Not enough disk space, Skipped ONE.BIN\n") != std::string::npos, c.refused) << what;
        EXPECT_EQ(exists(d.file("ONE.BIN")), !c.refused) << what;
        EXPECT_EQ(r.exit_code, c.refused ? 1 : 0) << what;
        return;
    }
    std::smatch m;
    const std::regex overflow_line("Not enough disk space for extraction\\. Overflow by over (\\d+) bytes\\.\n");
    const bool overflow = std::regex_search(r.out, m, overflow_line);
    ASSERT_EQ(overflow, c.refused) << what;
    if (overflow) {
        // About the 1 GiB asked beyond the free space (which other writers change meanwhile).
        const long long by = std::stoll(m[1]);
        EXPECT_GT(by, GIB - GIB / 4) << what;
        EXPECT_LT(by, GIB + GIB / 4) << what;
    }
}

const ReserveCase RESERVE_CASES[] = {
    {.name = "e_refuses_a_reserve_beyond_the_free_space", .command = "e", .offset = GIB, .in_k = false,
     .refused = true},
    {.name = "e_refuses_a_reserve_beyond_the_free_space_in_k", .command = "e", .offset = GIB, .in_k = true,
     .refused = true},
    {.name = "e_keeps_a_reserve_below_the_free_space", .command = "e", .offset = -GIB, .in_k = false, .refused = false},
    {.name = "l_reports_a_reserve_beyond_the_free_space", .command = "l", .offset = GIB, .in_k = false,
     .refused = true},
    {.name = "l_takes_a_reserve_below_the_free_space", .command = "l", .offset = -GIB, .in_k = true, .refused = false},
};

INSTANTIATE_TEST_SUITE_P(DiskReserve, ReserveAroundFreeSpace, testing::ValuesIn(RESERVE_CASES),
                         [](const testing::TestParamInfo<ReserveCase>& p) { return std::string(p.param.name); });

TEST(Quiet, StandardOutputIsDiscarded) {
    Work w;
    const ProcessResult quiet = w.run({"-*", "l", "missing"});
    EXPECT_EQ(quiet.exit_code, 6);
    EXPECT_EQ(quiet.out, "");
    // -*1 shows a fatal message all the same (on the terminal, here the original output).
    const ProcessResult shown = w.run({"-*1", "l", "missing"});
    EXPECT_EQ(shown.exit_code, 6);
    EXPECT_EQ(shown.out, "\nFound     1 error(s)!\n");
    // P and S send messages to standard error, which -* leaves alone.
    const ProcessResult print = w.run({"-*", "p", "missing"});
    EXPECT_EQ(print.out, "");
    EXPECT_EQ(print.err, banner() + "Can't find MISSING.OKU\n\nFound     1 error(s)!\n");
}

TEST(Ticks, ElapsedTimeIsTheLastLine) {
    Work w;
    const ProcessResult ok = w.run({"-ht", "l", "plain"});
    EXPECT_TRUE(std::regex_search(ok.out, std::regex("1\\.000 \n +\\d+ ticks\n$"))) << ok.out;
    const ProcessResult failed = w.run({"-ht", "l", "missing"});
    EXPECT_TRUE(std::regex_search(failed.out, std::regex("error\\(s\\)!\n +\\d+ ticks\n$"))) << failed.out;
}

TEST(ArchiveTime, TakesTheNewestMember) {
    Work w;
    EXPECT_EQ(w.run({"l", "-s", "plain"}).exit_code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(w.dir.file("PLAIN.OKU").c_str(), &st), 0);
    const std::time_t t = st.st_mtime;
    std::tm tm {};
    ::localtime_r(&t, &tm);  // the test runs with TZ=UTC like the program
    EXPECT_EQ(tm.tm_year + 1900, 2002);  // NOTES.TXT, 2002-02-02 02:02:02
    EXPECT_EQ(tm.tm_mon + 1, 2);
    EXPECT_EQ(tm.tm_hour, 2);
}

TEST(Signals, TerminationWhileWaitingForAnAnswer) {
    Work w;
    w.build_into("volumes", "VOLUMES.OKU");
    ProcessOptions o;
    o.hold_stdin_open = true;
    o.signal_after_ms = 300;
    const ProcessResult r = w.run({"l", "-v", "volumes"}, o);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.ends_with("OK to process next volume/diskette (1)? [YNAQ] \nBreak signaled!\n")) << r.out;
}

TEST(Signals, BreakDuringACommandEndsTheRunAtOnce) {
    Work w;
    ProcessOptions o;
    o.signal_after_ms = 200;
    o.signal_number = 2;
    const ProcessResult r = w.run({"l", "-vzsleep 1", "plain"}, o);
    // The program ends by the interrupt's own default action, without clean-up or message.
    EXPECT_EQ(r.exit_code, 128 + 2);
    EXPECT_EQ(r.out, banner());
}

TEST(InProcess, ManyRunsShareNothing) {
    Work w;
    const std::string cwd = fs::current_path();
    fs::current_path(w.dir.path);
    const InProcessResult first = run_in_process({"l", "plain"});
    // A run with switches from the environment, a fatal error and a Quit in between.
    const InProcessResult with_env = run_in_process({"l", "plain"}, "", {{"OKU_SW", "-n -jg"}});
    const InProcessResult failing = run_in_process({"-y", "l", "missing"});
    w.build_into("volumes", "VOLUMES.OKU");
    const InProcessResult quit = run_in_process({"l", "-v", "volumes"}, "q\n");
    const InProcessResult again = run_in_process({"l", "plain"});
    fs::current_path(cwd);

    EXPECT_EQ(first.exit_code, 0);
    EXPECT_NE(with_env.out.find("Using environment variable: OKU_SW=-n -jg\n"), std::string::npos);
    EXPECT_EQ(failing.exit_code, 6);
    EXPECT_EQ(quit.exit_code, 0);
    EXPECT_TRUE(quit.out.ends_with("OK to process next volume/diskette (1)? [YNAQ] ")) << quit.out;
    EXPECT_EQ(again.exit_code, first.exit_code);
    EXPECT_EQ(again.out, first.out);
    EXPECT_EQ(again.err, "");
}

}  // namespace
}  // namespace okutest
