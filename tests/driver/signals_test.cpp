// Signals from outside the run, sent by a real second process: a hangup (a closed terminal or
// session) while a member is written or while the command of B runs, SIGTERM while that command
// runs, and readers that go away before the output ends (SIGPIPE). A break leaves no partly
// written file and no OKUTEMP.$$$ behind; a reader that goes away ends the process by SIGPIPE,
// quietly, after the same clean-up. The commands the program runs start with the signals the
// program handles at their default action, none of them blocked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "support/archives.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

constexpr int BREAK_CODE = 2;
constexpr int KILLED_BY_SIGPIPE = 128 + SIGPIPE;
constexpr const char* BREAK = "\nBreak signaled!\n";
constexpr const char* DISK_FULL = "Disk full?";
constexpr const char* TEMP_FILE = "OKUTEMP.$$$";

// A packed member large enough that the run is still writing it when the test sees it grow.
const std::string HUGE_ARCHIVE = "archive name=HUGE.OKU\nmember name=HUGE.BIN method=1 pack data-size=134217728\n";
const std::string HUGE_IN_DIRECTORY = "archive name=HUGE.OKU\nmember name=DIR\\HUGE.BIN method=1 pack data-size=134217728\n";
const std::string SMALL_ARCHIVE = "archive name=HUGE.OKU\nmember name=SMALL.BIN data-size=1000\n";
// The command of B: it says that it runs, then waits far longer than any test.
const std::string WAITING_COMMAND = "-jqtouch STARTED; exec sleep 60";
// The program started as a shell would start it with "trap '' HUP" (nohup): SIGHUP ignored.
const std::vector<std::string> HANGUP_IGNORED = {"-c", "trap '' HUP; exec \"$0\" \"$@\"", OKU_BINARY};

// The archive of a recipe, built once for every case that uses it (packing 128 MiB takes a
// while), then written into the case's folder.
void put_archive(const std::string& dir, const std::string& recipe) {
    static std::map<std::string, std::string> built;
    auto it = built.find(recipe);
    if (it == built.end()) {
        TempDir scratch;
        ASSERT_NO_FATAL_FAILURE(build_archive(scratch.path, recipe, "HUGE.OKU"));
        it = built.emplace(recipe, read_file(scratch.file("HUGE.OKU"))).first;
    }
    write_file(dir + "/HUGE.OKU", it->second);
}

long long size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// ---- Signals while a member is written or the command of B runs ----------------------------

struct SignalCase {
    const char* name;
    std::string recipe;
    std::vector<std::string> args;
    bool hangup_ignored;          // started with SIGHUP ignored
    std::string watched;          // the signal goes when this file holds signal_at bytes ("": when
    long long signal_at;          //   the program has read that many, as a new member file has no
                                  //   name of its own until it passed)
    int signal_number;
    int exit_code;
    int good;                     // "CRC OK" lines
    std::string watched_after;    // the file written, and its size afterwards (-1: gone)
    long long size_after;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalDuringWork : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringWork, EndsWithoutPartialFiles) {
    const SignalCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(put_archive(work.path, c.recipe));
    ProcessOptions options;
    options.cwd = work.path;
    options.signal_number = c.signal_number;
    if (c.watched.empty()) {
        options.signal_when_read = c.signal_at;
    } else {
        options.signal_when_file = work.file(c.watched);
        options.signal_when_size = c.signal_at;
    }
    options.timeout_seconds = 40;  // far less than the command's wait
    std::vector<std::string> args = c.args;
    if (c.hangup_ignored) args.insert(args.begin(), HANGUP_IGNORED.begin(), HANGUP_IGNORED.end());
    const ProcessResult r = c.hangup_ignored ? run_process("/bin/sh", args, options) : run_oku(args, options);

    ASSERT_NE(r.exit_code, -2) << "the run did not end:\n" << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    if (c.exit_code == BREAK_CODE) {
        EXPECT_TRUE(r.out.ends_with(BREAK)) << r.out;
    }
    std::size_t good = 0;
    for (auto at = r.out.find("CRC OK"); at != std::string::npos; at = r.out.find("CRC OK", at + 1)) ++good;
    EXPECT_EQ(good, static_cast<std::size_t>(c.good)) << r.out;
    EXPECT_EQ(size_of(work.file(c.watched_after)), c.size_after) << r.out;
    EXPECT_FALSE(exists(work.file(TEMP_FILE))) << r.out;
    EXPECT_TRUE(temporary_files(work.path).empty()) << r.out;
}

const SignalCase SIGNAL_CASES[] = {
    {.name = "hangup_while_e_writes_a_member", .recipe = HUGE_ARCHIVE, .args = {"e", "-y", "huge"},
     .hangup_ignored = false, .watched = "", .signal_at = 250000, .signal_number = SIGHUP, .exit_code = BREAK_CODE,
     .good = 0, .watched_after = "HUGE.BIN", .size_after = -1},
    {.name = "hangup_while_x_writes_a_member", .recipe = HUGE_IN_DIRECTORY, .args = {"x", "-y", "huge"},
     .hangup_ignored = false, .watched = "", .signal_at = 250000, .signal_number = SIGHUP, .exit_code = BREAK_CODE,
     .good = 0, .watched_after = "DIR/HUGE.BIN", .size_after = -1},
    // The command is given the signal and ends; then the run ends as a break.
    {.name = "hangup_while_the_command_of_b_runs", .recipe = SMALL_ARCHIVE,
     .args = {"b", "-y", WAITING_COMMAND, "huge"}, .hangup_ignored = false, .watched = "STARTED", .signal_at = 0,
     .signal_number = SIGHUP, .exit_code = BREAK_CODE, .good = 1, .watched_after = TEMP_FILE, .size_after = -1},
    {.name = "termination_while_the_command_of_b_runs", .recipe = SMALL_ARCHIVE,
     .args = {"b", "-y", WAITING_COMMAND, "huge"}, .hangup_ignored = false, .watched = "STARTED", .signal_at = 0,
     .signal_number = SIGTERM, .exit_code = BREAK_CODE, .good = 1, .watched_after = TEMP_FILE, .size_after = -1},
    // Started under nohup, neither the run nor its command takes notice of a hangup: the
    // command finishes its second and the run goes on to its end.
    {.name = "hangup_ignored_from_the_start", .recipe = SMALL_ARCHIVE,
     .args = {"b", "-y", "-jqtouch STARTED; exec sleep 1", "huge"}, .hangup_ignored = true, .watched = "STARTED",
     .signal_at = 0, .signal_number = SIGHUP, .exit_code = 0, .good = 1, .watched_after = TEMP_FILE, .size_after = -1},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWork, testing::ValuesIn(SIGNAL_CASES),
                         [](const testing::TestParamInfo<SignalCase>& p) { return std::string(p.param.name); });

// ---- Readers that go away -----------------------------------------------------------------

struct ClosedCase {
    const char* name;
    std::vector<std::string> args;   // run through /bin/sh -c when shell is set
    bool shell;
    long long stdout_limit;          // bytes read before the reader goes (-1: all)
    long long stderr_limit;
    std::vector<std::string> gone;   // files that must not be left
    std::vector<std::string> kept;   // files that must be left
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedOutput : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedOutput, EndsByTheSignalWithoutPartialFiles) {
    const ClosedCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(put_archive(work.path, HUGE_ARCHIVE));
    ASSERT_EQ(::mkfifo(work.file("FIFO").c_str(), 0600), 0);
    ProcessOptions options;
    options.cwd = work.path;
    options.stdout_read_limit = c.stdout_limit;
    options.stderr_read_limit = c.stderr_limit;
    options.timeout_seconds = 60;
    const ProcessResult r = c.shell ? run_process("/bin/sh", c.args, options) : run_oku(c.args, options);

    ASSERT_NE(r.exit_code, -2) << "the run did not end:\n" << r.out << r.err;
    EXPECT_EQ(r.exit_code, KILLED_BY_SIGPIPE) << r.out << r.err;
    // Quietly: nobody is left to read a message, and the output was never a full disk.
    for (const std::string* stream : {&r.out, &r.err}) {
        EXPECT_EQ(stream->find(DISK_FULL), std::string::npos) << *stream;
        EXPECT_EQ(stream->find("Break signaled!"), std::string::npos) << *stream;
        EXPECT_EQ(stream->find("Kept"), std::string::npos) << *stream;
    }
    for (const std::string& name : c.gone) EXPECT_FALSE(exists(work.file(name))) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(exists(work.file(name))) << name;
    EXPECT_TRUE(temporary_files(work.path).empty());
}

const ClosedCase CLOSED_CASES[] = {
    // oku e -i- ARCHIVE | head -c 100: the messages of e while the member is written (its
    // progress, which a pipe gets only when -i chose it).
    {.name = "messages_of_e_on_standard_output", .args = {"e", "-y", "-i-", "huge"}, .shell = false, .stdout_limit = 100,
     .stderr_limit = -1, .gone = {"HUGE.BIN"}, .kept = {}},
    // oku p ARCHIVE | head -c 100000: the member itself.
    {.name = "member_printed_by_p_on_standard_output", .args = {"p", "huge"}, .shell = false, .stdout_limit = 100000,
     .stderr_limit = -1, .gone = {}, .kept = {}},
    // P writes its messages to standard error; a reader of standard error that goes at once.
    {.name = "messages_of_p_on_standard_error", .args = {"p", "huge"}, .shell = false, .stdout_limit = -1,
     .stderr_limit = 0, .gone = {}, .kept = {}},
    // -jw names a FIFO whose reader takes 1000 bytes and goes: the FIFO stays, it is no file
    // of the member's.
    {.name = "member_written_to_a_fifo_by_jw",
     .args = {"-c", "head -c 1000 FIFO > /dev/null & exec \"$0\" e -y -jwfifo huge", OKU_BINARY}, .shell = true,
     .stdout_limit = -1, .stderr_limit = -1, .gone = {"HUGE.BIN"}, .kept = {"FIFO"}},
};

INSTANTIATE_TEST_SUITE_P(Readers, ClosedOutput, testing::ValuesIn(CLOSED_CASES),
                         [](const testing::TestParamInfo<ClosedCase>& p) { return std::string(p.param.name); });

// Inside a process that runs runs of its own (a test, a fuzz target), a closed output ends the
// run as a break, and the process goes on with its own signals as they were.
TEST(ClosedOutputInProcess, EndsTheRunNotTheProcess) {
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(put_archive(work.path, SMALL_ARCHIVE));
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    ::close(pipe_fds[0]);  // the reader has gone before the first byte
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    oku::RunIo io;
    io.in_fd = null_fd;
    io.out_fd = pipe_fds[1];
    io.err_fd = null_fd;
    io.getenv = [](const std::string&) { return std::nullopt; };
    const oku::RunOutcome outcome = oku::run_program_outcome({"p", work.file("HUGE.OKU")}, io);
    ::close(pipe_fds[1]);
    ::close(null_fd);
    EXPECT_EQ(outcome.exit_code, BREAK_CODE);
    EXPECT_TRUE(outcome.output_closed);
    struct sigaction after {};
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// ---- The signals a command starts with ------------------------------------------------------

// The bits of a signal mask line of /proc/PID/status ("SigBlk:\t0000000000000000").
std::uint64_t mask_of(const std::string& status, const std::string& field) {
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << field << " not in:\n" << status;
    return ~std::uint64_t{0};
}

TEST(CommandSignals, StartAtTheirDefaultsUnblocked) {
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(put_archive(work.path, SMALL_ARCHIVE));
    ProcessOptions options;
    options.cwd = work.path;
    const auto bit = [](int signal) { return std::uint64_t{1} << (signal - 1); };
    // Started under nohup, the program leaves SIGHUP ignored for its commands too.
    for (const bool hangup_ignored : {false, true}) {
        SCOPED_TRACE(hangup_ignored ? "SIGHUP ignored from the start" : "every signal at its default");
        // cat reads its own status: what sh passed on from the program, unchanged.
        std::vector<std::string> args = {"b", "-y", "-jqcat /proc/self/status > STATUS", "huge"};
        if (hangup_ignored) args.insert(args.begin(), HANGUP_IGNORED.begin(), HANGUP_IGNORED.end());
        const ProcessResult r = hangup_ignored ? run_process("/bin/sh", args, options) : run_oku(args, options);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::string status = read_file(work.file("STATUS"));
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
            const bool ignored = hangup_ignored && signal == SIGHUP;
            EXPECT_EQ((mask_of(status, "SigIgn") & bit(signal)) != 0, ignored) << "signal " << signal;
            EXPECT_EQ(mask_of(status, "SigBlk") & bit(signal), 0u) << "blocked: signal " << signal;
        }
    }
}

}  // namespace
}  // namespace okutest
