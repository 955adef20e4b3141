// Breaks sent to the real program while it is busy in a loop that can run long or waits on
// another process: a switch file that never ends, a list file whose writer never writes, an
// archive that is a FIFO without a writer, the search of -jr through a large damaged file, and
// a standard output that nobody reads. Each run must end with "Break signaled!" and exit code 2
// soon after the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

constexpr int SIGNAL_AFTER_MS = 300;
// From the signal to the end of the run: far less than this, even under the sanitizers.
constexpr auto WITHIN = std::chrono::seconds(5);

// Descriptors a case keeps open for the length of the run (the writing end of a FIFO).
struct Held {
    std::vector<int> fds;
    ~Held() {
        for (int fd : fds) ::close(fd);
    }
};

std::string archive_of(int members) {
    Archive a;
    for (int i = 0; i < members; ++i) a.members.push_back(stored_member("MEMBER" + std::to_string(i) + ".TXT", "x"));
    return build(a);
}

struct Case {
    const char* name;
    std::function<void(const TempDir&, Held&)> prepare;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int signal_number;
    bool unread_stdout;  // the message cannot be seen: only the exit code tells
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Breaks : public testing::TestWithParam<Case> {};

TEST_P(Breaks, EndTheRunSoon) {
    const Case& c = GetParam();
    TempDir d;
    Held held;
    if (c.prepare) c.prepare(d, held);
    ProcessOptions o;
    o.cwd = d.path;
    o.env = c.env;
    o.signal_after_ms = SIGNAL_AFTER_MS;
    o.signal_number = c.signal_number;
    o.unread_stdout = c.unread_stdout;
    o.timeout_seconds = 20;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = run_oku(c.args, o);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, 2) << r.out;
    if (!c.unread_stdout) {
        EXPECT_TRUE(r.out.ends_with("\nBreak signaled!\n")) << r.out;
    }
    EXPECT_LT(took, std::chrono::milliseconds(SIGNAL_AFTER_MS) + WITHIN);
}

void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

const Case CASES[] = {
    {.name = "SwitchFileThatNeverEndsInterrupted", .prepare = nullptr, .args = {"l", "plain"},
     .env = {{"OKU_SW", "/dev/zero"}}, .signal_number = 2, .unread_stdout = false},
    {.name = "SwitchFileThatNeverEndsTerminated", .prepare = nullptr, .args = {"l", "plain"},
     .env = {{"OKU_SW", "/dev/zero"}}, .signal_number = 15, .unread_stdout = false},
    {.name = "ListFileWhoseWriterNeverWrites",
     .prepare = [](const TempDir& d, Held& held) {
         make_fifo(d.file("NAMES.LST"));
         held.fds.push_back(::open(d.file("NAMES.LST").c_str(), O_RDWR | O_CLOEXEC));  // a writer that stays
     },
     .args = {"l", "plain", "!names.lst"}, .env = {}, .signal_number = 2, .unread_stdout = false},
    {.name = "SwitchFileThatIsAFifoWithoutWriter",
     .prepare = [](const TempDir& d, Held&) { make_fifo(d.file("SWITCHES")); }, .args = {"l", "plain"},
     .env = {{"OKU_SW", "switches"}}, .signal_number = 2, .unread_stdout = false},
    {.name = "NextVolumeThatIsAFifoWithoutWriter",
     .prepare = [](const TempDir& d, Held&) {
         Archive a;
         a.header.next_volume = true;
         a.members.push_back(stored_member("A.TXT", "a"));
         write_file(d.file("SET.OKU"), build(a));
         make_fifo(d.file("SET.O01"));
     },
     .args = {"l", "-v", "-y", "set"}, .env = {}, .signal_number = 15, .unread_stdout = false},
    {.name = "IndexFileThatIsAFifoWithoutReader",
     .prepare = [](const TempDir& d, Held&) {
         write_file(d.file("PLAIN.OKU"), archive_of(1));
         make_fifo(d.file("INDEX.TXT"));
     },
     .args = {"l", "-jiindex.txt", "plain"}, .env = {}, .signal_number = 2, .unread_stdout = false},
    {.name = "RecoverySearchThroughALargeDamagedFile",
     .prepare = [](const TempDir& d, Held&) {
         // A good archive header, then 16 MiB of candidates that each claim the largest header
         // and fail their CRC: the search tries one at every fourth byte.
         Archive a;
         a.end_marker = false;
         std::string bytes = build(a);
         bytes.reserve(bytes.size() + (16u << 20));
         for (int i = 0; i < (4 << 20); ++i) bytes.append("\x60\xEA\x28\x0A", 4);
         write_file(d.file("DAMAGED.OKU"), bytes);
     },
     .args = {"l", "-jr", "damaged"}, .env = {}, .signal_number = 2, .unread_stdout = false},
    {.name = "OutputNobodyReads",
     .prepare = [](const TempDir& d, Held&) { write_file(d.file("MANY.OKU"), archive_of(5000)); },
     .args = {"v", "many"}, .env = {}, .signal_number = 15, .unread_stdout = true},
};

INSTANTIATE_TEST_SUITE_P(Signals, Breaks, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

}  // namespace
}  // namespace okutest
