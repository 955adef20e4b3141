// A large member decoded on a second thread while the run writes it changes nothing that can be
// seen: each case runs the real program with --threads=1 (every member decoded on the run's thread)
// and with --threads=2, in turn in one folder, and both must give the same exit code, standard
// output and error and the same files (names and bytes). The cases: members of every method,
// stored, text, garbled, with the progress shown; damaged members (bad data midway, an archive cut
// short, a size that lies); a full disk midway, the -jd reserve reached midway, and a break midway,
// sent by a second process. A run with two threads inside this process shows that the member was
// decoded on the second thread, and that a run that ends in the middle of such a member (a full
// disk) leaves no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "members/member_stream.hpp"
#include "support/archives.hpp"
#include "support/harness.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr int BREAK_CODE = 2;
constexpr int DISK_FULL_CODE = 5;
constexpr std::size_t TEXT_SIZE = 3u << 20;
constexpr std::size_t LINES_SIZE = 2u << 20;
// The file system of the -jd cases, and how far beyond a member's declared size its file may grow
// before the reserve is reached (more than the output buffer, which writes ahead of the count).
constexpr std::size_t TMPFS_SIZE = 4u << 20;
constexpr std::size_t BEYOND_DECLARED = 128u << 10;
// The stored member that declares less than it holds.
constexpr std::size_t DECLARED_SIZE = 2200000;
static_assert(TEXT_SIZE >= oku::STREAMED_MEMBER_MIN && LINES_SIZE >= oku::STREAMED_MEMBER_MIN &&
                  DECLARED_SIZE >= oku::STREAMED_MEMBER_MIN,
              "the large members are decoded on the second thread");
static_assert(DECLARED_SIZE + BEYOND_DECLARED + (512u << 10) < TEXT_SIZE, "the stored member stops midway");

// Text-like data: lines of words drawn from a small vocabulary, which the packers turn into matches
// and literals of every length, as real text. The same on every run.
std::string text_data(std::size_t size) {
    static const char* const WORDS[] = {"the",   "member", "archive", "decoder", "block",  "thread", "of",
                                        "and",   "to",     "a",       "window",  "return", "static", "int",
                                        "while", "{",      "}",       "(void)",  "#include", "0x7F"};
    std::string s;
    s.reserve(size + 64);
    uint32_t x = 12345;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        const uint32_t line_words = 3 + (x >> 16) % 9;
        for (uint32_t w = 0; w < line_words; ++w) {
            x = x * 1103515245u + 12345u;
            s += WORDS[(x >> 16) % std::size(WORDS)];
            s += w + 1 < line_words ? ' ' : '\n';
        }
        if ((x >> 8) % 17 == 0) s += std::to_string(x) + "\n";
    }
    s.resize(size);
    return s;
}

// Short lines of numbers: a text whose CR LF line ends make its file a third larger than the
// member's declared size.
std::string short_lines(std::size_t size) {
    std::string s;
    s.reserve(size + 4);
    for (uint32_t x = 1; s.size() < size;) {
        x = x * 1103515245u + 12345u;
        s += std::to_string((x >> 16) % 100) + "\n";
    }
    s.resize(size);
    return s;
}

// Every regular file below dir (relative, '/' separated) with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path().string());
    return files;
}

// The threads of this process.
int thread_count() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// The threads of this process once they are down to count, or after a second: a thread that was
// joined may still be listed for a moment, until the system has done with it.
int thread_count_settled(int count) {
    int n = thread_count();
    for (int i = 0; i < 100 && n > count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = thread_count();
    }
    return n;
}

// Unprivileged mounts in a namespace of their own (unshare) are to be had here.
bool can_mount_tmpfs() {
    static const bool can = [] {
        TempDir dir;
        const ProcessResult r = run_process(
            "/usr/bin/unshare", {"-Urm", "sh", "-c", "mount -t tmpfs -o size=1m none \"$0\"", dir.path});
        return r.exit_code == 0;
    }();
    return can;
}

struct StreamCase {
    const char* name;
    std::string recipe;               // its archive is A.OKU; TEXT.DAT holds text_data(TEXT_SIZE),
                                      // LINES.DAT short_lines(LINES_SIZE)
    std::vector<std::string> args;    // before the archive name; the base directory OUT/ follows
    long long file_size_limit = 0;    // a full disk once a file reaches this many bytes
    long long break_at_read = 0;      // a break (SIGINT) once the program has read this many bytes
    bool on_tmpfs = false;            // OUT is a file system of TMPFS_SIZE bytes of its own
    int streamed = 1;                 // members decoded on the second thread in a run with two
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// One run of the real program into a fresh OUT in work, with the given threads.
ProcessResult run_with_threads(const StreamCase& c, const std::string& work, int threads) {
    const std::string out = work + "/OUT";
    fs::remove_all(out);
    fs::create_directory(out);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--threads=" + std::to_string(threads));
    args.push_back("A.OKU");
    args.push_back("OUT/");
    ProcessOptions o;
    o.cwd = work;
    o.timeout_seconds = 60;
    o.file_size_limit = c.file_size_limit;
    if (c.break_at_read > 0) {
        o.signal_when_read = c.break_at_read;
        o.signal_number = SIGINT;
    }
    if (!c.on_tmpfs) return run_oku(args, o);
    // The program runs in a mount namespace of its own, OUT a small file system that nothing else
    // writes to, so that its free space is the same on every run; what it left there is listed on
    // standard error before the file system goes with the namespace.
    std::vector<std::string> shell = {
        "-Urm", "sh", "-c",
        "mount -t tmpfs -o size=" + std::to_string(TMPFS_SIZE) +
            " none OUT || exit 99; \"$0\" \"$@\"; code=$?; cd OUT && find . -type f -exec md5sum {} + | sort >&2; "
            "exit $code",
        OKU_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_process("/usr/bin/unshare", shell, o);
}

class MemberStream : public testing::TestWithParam<StreamCase> {};

TEST_P(MemberStream, ChangesNothingThatCanBeSeen) {
    const StreamCase& c = GetParam();
    if (c.on_tmpfs && !can_mount_tmpfs()) GTEST_SKIP() << "no mount namespace to be had";
    TempDir work;
    write_file(work.file("TEXT.DAT"), text_data(TEXT_SIZE));
    write_file(work.file("LINES.DAT"), short_lines(LINES_SIZE));
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, c.recipe, "A.OKU"));

    ProcessResult runs[2];
    std::map<std::string, std::string> trees[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = run_with_threads(c, work.path, i + 1);
        ASSERT_NE(runs[i].exit_code, -2) << "the run did not end:\n" << runs[i].out;
        if (!c.on_tmpfs) trees[i] = files_below(work.file("OUT"));
    }
    EXPECT_EQ(runs[1].exit_code, runs[0].exit_code) << runs[1].out;
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_TRUE(trees[1] == trees[0]) << runs[1].out;
    if (c.break_at_read > 0) {
        EXPECT_EQ(runs[1].exit_code, BREAK_CODE);
        EXPECT_TRUE(runs[1].out.ends_with("\nBreak signaled!\n")) << runs[1].out;
    }

    // Inside this process with two threads: the member was decoded on the second one.
    if (c.file_size_limit > 0 || c.break_at_read > 0 || c.on_tmpfs) return;
    const std::string out = work.file("IN");
    fs::create_directory(out);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--threads=2");
    args.push_back(work.file("A.OKU"));
    args.push_back(out + "/");
    const InProcessResult r = run_in_process(args);
    EXPECT_EQ(r.exit_code, runs[1].exit_code) << r.out;
    EXPECT_EQ(r.members_streamed, c.streamed) << r.out;
    EXPECT_TRUE(files_below(out) == trees[1]) << r.out;
}

// A large member of the method, in a directory, and a small one after it, which is found only
// where the archive stream was left after the large one.
std::string large_then_small(int method, const std::string& extra = "") {
    return "archive name=A.OKU\nmember name=DIR\\LARGE.BIN data-file=TEXT.DAT method=" + std::to_string(method) +
           (method > 0 ? " pack" : "") + " " + extra +
           "\nmember name=AFTER.BIN method=1 pack data-size=5000\n";
}

const StreamCase STREAM_CASES[] = {
    {.name = "stored", .recipe = large_then_small(0), .args = {"x", "-y"}},
    {.name = "method_1", .recipe = large_then_small(1), .args = {"x", "-y"}},
    {.name = "method_2", .recipe = large_then_small(2), .args = {"x", "-y"}},
    {.name = "method_3", .recipe = large_then_small(3), .args = {"e", "-y"}},
    {.name = "method_4", .recipe = large_then_small(4), .args = {"x", "-y"}},
    // Line ends made CR LF, and bit 7 cleared for a member from another system.
    {.name = "text_from_another_system", .recipe = large_then_small(2, "type=text host=unix"), .args = {"x", "-y"}},
    {.name = "garbled", .recipe = large_then_small(1, "password=pw modifier=3"), .args = {"x", "-y", "-gpw"}},
    // A stored one with another password: a CRC error (a packed one would wait on its broken table).
    {.name = "garbled_with_another_password", .recipe = large_then_small(0, "password=pw modifier=3"),
     .args = {"x", "-y", "-gnot"}},
    {.name = "progress_as_percent", .recipe = large_then_small(4), .args = {"x", "-y", "-i-"}},
    {.name = "progress_as_bar", .recipe = large_then_small(1), .args = {"x", "-y", "-i1"}},
    // Two large members, the second too large to be decoded ahead: it is decoded on the second
    // thread in its turn.
    {.name = "two_large_members",
     .recipe = "archive name=A.OKU\nmember name=ONE.BIN data-file=TEXT.DAT method=4 pack\n"
               "member name=TWO.TXT type=text data-size=17825792 method=1 pack\n"
               "member name=AFTER.BIN data-size=100\n",
     .args = {"x", "-y"}, .streamed = 2},
    // Damage midway.
    {.name = "bad_data_of_method_1", .recipe = large_then_small(1) + "damage member=1 data flip=600000\n",
     .args = {"x", "-y"}},
    {.name = "bad_data_of_method_4", .recipe = large_then_small(4) + "damage member=1 data flip=600000\n",
     .args = {"x", "-y"}},
    {.name = "bad_stored_data", .recipe = large_then_small(0) + "damage member=1 data flip=2000000\n",
     .args = {"x", "-y"}},
    {.name = "stored_cut_short", .recipe = large_then_small(0) + "damage member=1 data truncate=2000000\n",
     .args = {"x", "-y"}},
    {.name = "method_1_cut_short", .recipe = large_then_small(1) + "damage member=1 data truncate=600000\n",
     .args = {"x", "-y"}},
    {.name = "method_4_cut_short", .recipe = large_then_small(4) + "damage member=1 data truncate=600000\n",
     .args = {"x", "-y"}},
    {.name = "declared_larger_than_its_data", .recipe = large_then_small(4, "original-size=5000000"),
     .args = {"x", "-y"}},
    // The run ends midway, or the member stops to keep the reserve and the next one is extracted.
    {.name = "disk_full", .recipe = large_then_small(1), .args = {"x", "-y"}, .file_size_limit = 1 << 20},
    // A member whose file grows larger than its declared size (a text's CR LF line ends, a stored
    // member that declares less than it holds): once past it, the free space is measured again, and
    // the member stops before it eats into the reserve; the next one is extracted.
    {.name = "reserve_reached_in_text",
     .recipe = "archive name=A.OKU\nmember name=LINES.TXT type=text data-file=LINES.DAT method=2 pack\n"
               "member name=AFTER.BIN method=1 pack data-size=5000\n",
     .args = {"x", "-y", "-jd" + std::to_string(TMPFS_SIZE - LINES_SIZE - BEYOND_DECLARED)}, .on_tmpfs = true},
    {.name = "reserve_reached_in_stored",
     .recipe = large_then_small(0, "original-size=" + std::to_string(DECLARED_SIZE)),
     .args = {"x", "-y", "-jd" + std::to_string(TMPFS_SIZE - DECLARED_SIZE - BEYOND_DECLARED)}, .on_tmpfs = true},
    // Sent early in a member that takes a while, so that it comes midway on a busy machine too.
    {.name = "break", .recipe = "archive name=A.OKU\nmember name=HUGE.BIN data-size=134217728\n",
     .args = {"e", "-y"}, .break_at_read = 1 << 20},
};

INSTANTIATE_TEST_SUITE_P(Members, MemberStream, testing::ValuesIn(STREAM_CASES),
                         [](const testing::TestParamInfo<StreamCase>& p) { return std::string(p.param.name); });

// A full disk in the middle of a member decoded on the second thread ends the run as always, and
// the thread has ended with it.
TEST(MemberStreamEnd, FullDiskLeavesNoThreadBehind) {
    TempDir work;
    write_file(work.file("TEXT.DAT"), text_data(TEXT_SIZE));
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, large_then_small(1), "A.OKU"));
    fs::create_directory(work.file("OUT"));
    const int before = thread_count();
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const InProcessResult r = run_in_process({"x", "-y", "--threads=2", work.file("A.OKU"), work.file("OUT") + "/"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(r.exit_code, DISK_FULL_CODE) << r.out;
    EXPECT_NE(r.out.find("Disk full?"), std::string::npos) << r.out;
    EXPECT_EQ(r.members_streamed, 1);
    EXPECT_EQ(thread_count_settled(before), before);
    EXPECT_TRUE(files_below(work.file("OUT")).empty());
}

}  // namespace
}  // namespace okutest
