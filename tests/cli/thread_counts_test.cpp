// Every command that decodes members, run by the real program with one thread and with several on
// one archive large enough to keep the workers busy: many members of every method and kind, some
// garbled, some in directories, members of a megabyte and more, one too large to be held ahead, and
// damage among them. Whatever the count, each run gives the same standard output and error, exit
// code and files (name, mode, time, bytes) as the run with one thread.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/folders.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

// Members of every method and kind, sizes from 200 bytes to about 120 KB, every eleventh garbled
// with "pw", then large and damaged ones.
std::string busy_recipe() {
    std::string r = "archive name=BUSY.OKU\n";
    int members = 0;
    for (int i = 0; i < 60; ++i, ++members) {
        const int method = i % 5;
        r += "member name=D" + std::to_string(i % 4) + "\\M" + std::to_string(i) +
             (i % 3 == 0 ? ".TXT type=text" : ".BIN") + " method=" + std::to_string(method) +
             (method > 0 ? " pack" : "") + " data-size=" + std::to_string(200 + (i * 7919) % 120000) +
             (i % 11 == 0 ? " password=pw modifier=3" : "") + "\n";
    }
    r += "member name=BIG1.BIN method=1 pack data-size=1500000\n"
         "member name=BIG4.TXT type=text method=4 pack data-size=1200000\n"
         "member name=HELD.BIN data-size=9437184\n"
         "member name=BADCRC.BIN method=1 pack data-size=5000 crc=7\n"
         "member name=FLIPPED.BIN method=1 pack data-size=30000\n";
    members += 5;
    r += "damage member=" + std::to_string(members) + " data flip=40\n";
    r += "member name=SHORT.BIN method=4 pack data-size=100 original-size=40000\n"
         "member name=LAST.TXT type=text method=2 pack data-size=30000\n";
    return r;
}

struct CountCase {
    const char* name;
    std::vector<std::string> args;   // before the archive's path
    std::vector<std::string> after;  // after it: base directory, names
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

const CountCase COUNT_CASES[] = {
    {.name = "test", .args = {"t", "-gpw"}, .after = {}},
    {.name = "test_without_password", .args = {"t"}, .after = {}},
    {.name = "print", .args = {"p", "-gpw"}, .after = {}},
    {.name = "page", .args = {"s", "-y", "-gpw"}, .after = {}},
    {.name = "search", .args = {"w", "-gpw", "-jq+,the,ab"}, .after = {}},
    {.name = "command_on_each", .args = {"b", "-gpw", "-jqcksum 'OKUTEMP.$$$'"}, .after = {}},
    {.name = "extract_with_directories", .args = {"x", "-y", "-gpw"}, .after = {"OUT/"}},
    {.name = "extract_without_directories", .args = {"e", "-y", "-gpw"}, .after = {"OUT/"}},
    {.name = "extract_some", .args = {"x", "-y", "-gpw"}, .after = {"OUT/", "*.TXT", "BIG1.BIN"}},
    {.name = "extract_damaged_kept", .args = {"e", "-y", "-jr", "-gpw"}, .after = {"OUT/"}},
    {.name = "extract_without_password", .args = {"x", "-y"}, .after = {"OUT/"}},
};

class ThreadCounts : public testing::TestWithParam<CountCase> {};

TEST_P(ThreadCounts, AnyCountGivesWhatOneGives) {
    const CountCase& c = GetParam();
    // One archive for every case, read by every run; each run writes into a folder of its own.
    static TempDir archive_dir;
    static bool built = false;
    if (!built) {
        ASSERT_NO_FATAL_FAILURE(build_archive(archive_dir.path, busy_recipe(), "BUSY.OKU"));
        built = true;
    }
    std::vector<std::string> args = c.args;
    args.push_back(archive_dir.file("BUSY.OKU"));
    args.insert(args.end(), c.after.begin(), c.after.end());

    std::vector<ThreadCount> counts = usual_thread_counts();
    counts.push_back({"sixteen threads", {{"OKU_THREADS", "16"}}});
    timespec began {};
    ::clock_gettime(CLOCK_REALTIME, &began);
    const std::int64_t since_ns = (std::int64_t{began.tv_sec} - 1) * 1000000000;
    std::vector<CountedRun> runs(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        TempDir work;
        ProcessOptions options;
        options.cwd = work.path;
        options.env = counts[i].env;
        options.timeout_seconds = 120;
        runs[i].result = run_oku(args, options);
        runs[i].folder = folder_state(work.path, since_ns);
    }
    // The run with one thread came to the last member (p and s name it on standard error).
    EXPECT_NE((runs[0].result.out + runs[0].result.err).find("LAST.TXT"), std::string::npos) << runs[0].result.err;
    expect_same_as_first(counts, runs);
}

INSTANTIATE_TEST_SUITE_P(Commands, ThreadCounts, testing::ValuesIn(COUNT_CASES),
                         [](const testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
