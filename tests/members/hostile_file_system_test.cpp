// Extraction into a file system that is not what it seems, or that changes under the program.
// The real program extracts while a second process (forked here) swaps a directory of the target
// tree for a symbolic link to a directory outside it, or replaces each file just written by a
// link to a file outside; it extracts over a hard link to an outside file, and over existing
// files with members that fail. What must hold is on disk: nothing outside the target changes
// (names, contents, modes, times), and an existing file gives way only to a member that passed
// its CRC (or to a damaged one kept with -jr), never to a half-written or failed one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr int BREAK_CODE = 2;
constexpr int CRC_ERROR_CODE = 3;
constexpr int DISK_FULL_CODE = 5;

// A time long past, given to everything outside before a run, so that a time set through a link
// shows.
constexpr time_t OLD_TIME = 1000000000;

// Everything below a directory, itself included, as lstat and the bytes show it: kind and mode,
// modification time, and a file's contents or a link's target.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    const auto take = [&entries, &dir](const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return;
        std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                            std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) value += " " + read_file(path.string());
        if (S_ISLNK(st.st_mode)) value += " -> " + fs::read_symlink(path).string();
        entries[fs::relative(path, dir).generic_string()] = value;
    };
    take(dir);
    for (const auto& e : fs::recursive_directory_iterator(dir)) take(e.path());
    return entries;
}

// What differs between two snapshots, entry by entry (the first few), or "" when nothing does.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    constexpr std::size_t SHOWN = 8;
    std::string text;
    std::size_t count = 0;
    const auto note = [&](const std::string& name, const std::string& was, const std::string& is) {
        if (++count <= SHOWN) text += name + ": " + (was.empty() ? "(none)" : was) + "  ->  " + (is.empty() ? "(none)" : is) + "\n";
    };
    for (const auto& [name, was] : before) {
        const auto it = after.find(name);
        if (it == after.end()) note(name, was, "");
        else if (it->second != was) note(name, was, it->second);
    }
    for (const auto& [name, is] : after)
        if (before.count(name) == 0) note(name, "", is);
    if (count > SHOWN) text += "... " + std::to_string(count) + " entries changed\n";
    return text;
}

// The last lines of a run's output, enough to tell how it ended.
std::string tail_of(const std::string& out) {
    constexpr std::size_t SHOWN = 600;
    return out.size() <= SHOWN ? out : "..." + out.substr(out.size() - SHOWN);
}

// Gives everything below dir, and dir itself last, OLD_TIME.
void age(const std::string& dir) {
    const timespec old[2] = {{OLD_TIME, 0}, {OLD_TIME, 0}};
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, dir.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

// Every entry directly in dir.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A second process that runs step over and over in dir, from its construction to its end. step
// runs in a forked copy of the test: it uses only what was made before, and system calls.
class Racer {
public:
    Racer(const std::string& dir, const std::function<void()>& step) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(1);
            for (;;) step();
        }
    }
    ~Racer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Racer(const Racer&) = delete;
    Racer& operator=(const Racer&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// ---- A directory of the target swapped for a link while members are written into it -------

constexpr int RACE_MEMBERS = 5000;
// How long the second process leaves the link, and then the directory, in place: short pauses
// (rather than a loop that spins) let the program run between the swaps, so that a swap lands
// between its steps on a member.
constexpr useconds_t LINK_HELD_US = 20;
constexpr useconds_t DIRECTORY_HELD_US = 50;

std::string race_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    return name;
}

struct RaceCase {
    const char* name;
    bool outside_holds_the_names;   // outside/F0001 ... outside/F5000 are there before the run
    bool damaged;                   // every member fails its CRC
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class DirectorySwappedForALink : public testing::TestWithParam<RaceCase> {};

// The target tree is root/work/D, outside is root/outside. The second process moves D aside, puts
// a link to ../outside in its place, takes the link away and moves D back, over and over, while
// x -y extracts D\F0001 ... D\F5000 there.
TEST_P(DirectorySwappedForALink, NothingOutsideChanges) {
    const RaceCase& c = GetParam();
    TempDir root;
    const std::string work = root.file("work"), outside = root.file("outside");
    fs::create_directories(work + "/D");
    fs::create_directory(outside);
    write_file(outside + "/KEEP", "outside\n");
    Archive a;
    for (int i = 1; i <= RACE_MEMBERS; ++i) {
        const std::string name = race_name(i);
        a.members.push_back(stored_member("D\\" + name, "member " + name + "\n"));
        if (c.damaged) a.members.back().file_crc = crc32(a.members.back().data) ^ 1;
        if (c.outside_holds_the_names) write_file(outside + "/" + name, "outside " + name + "\n");
    }
    write_file(work + "/RACE.OKU", build(a));
    age(outside);
    const auto before = snapshot(outside);

    ProcessResult r;
    {
        const Racer racer(work, [] {
            const bool moved = ::rename("D", "HELD") == 0;
            ::symlink("../outside", "D");
            ::usleep(LINK_HELD_US);
            ::unlink("D");  // the link; a directory made meanwhile stays
            // A directory the program made meanwhile, holding files, keeps the name: the moved
            // one goes elsewhere below the target.
            if (moved && ::rename("HELD", "D") != 0) {
                static unsigned aside = 0;
                char name[32];
                std::snprintf(name, sizeof name, "HELD%u", ++aside);
                ::rename("HELD", name);
            }
            ::usleep(DIRECTORY_HELD_US);
        });
        ASSERT_TRUE(racer.started());
        ProcessOptions options;
        options.cwd = work;
        r = run_oku({"x", "-y", "race"}, options);
    }

    EXPECT_EQ(changes(before, snapshot(outside)), "") << tail_of(r.out);
    EXPECT_EQ(names_in(root.path), (std::set<std::string>{"work", "outside"}));
    EXPECT_GE(r.exit_code, 0) << "timed out";
    EXPECT_LE(r.exit_code, CRC_ERROR_CODE) << tail_of(r.out) << r.err;
    // Members were extracted (or found damaged) while the race went on.
    EXPECT_GT(occurrences(r.out, c.damaged ? "CRC error!" : "CRC OK"), 0u) << tail_of(r.out);
}

const RaceCase RACE_CASES[] = {
    {.name = "plain", .outside_holds_the_names = false, .damaged = false},
    {.name = "over_files_of_the_same_names", .outside_holds_the_names = true, .damaged = false},
    {.name = "damaged_members_over_files_of_the_same_names", .outside_holds_the_names = true, .damaged = true},
};

INSTANTIATE_TEST_SUITE_P(Members, DirectorySwappedForALink, testing::ValuesIn(RACE_CASES),
                         [](const testing::TestParamInfo<RaceCase>& p) { return std::string(p.param.name); });

// ---- Each file just written swapped for a link before its time and mode are set -------------

constexpr int SWAP_MEMBERS = 500;
constexpr std::size_t SWAP_MEMBER_SIZE = 16384;

// Read-only members with an old date, so that a mode or a time set through a link would show on
// the victim. A second process waits for each member's file in turn and puts a link to
// ../outside/victim in its place as soon as it appears.
TEST(FileSwappedForALink, VictimKeepsItsModeAndTime) {
    TempDir root;
    const std::string work = root.file("work"), outside = root.file("outside");
    fs::create_directory(work);
    fs::create_directory(outside);
    write_file(outside + "/victim", "victim\n");
    ::chmod((outside + "/victim").c_str(), 0644);
    Archive a;
    std::vector<std::string> names;
    for (int i = 1; i <= SWAP_MEMBERS; ++i) {
        names.push_back(race_name(i) + ".BIN");
        a.members.push_back(stored_member(names.back(), pattern_bytes(SWAP_MEMBER_SIZE)));
        a.members.back().file_access_mode = ATTR_ARCHIVE | ATTR_READ_ONLY;
        a.members.back().timestamp = dos_timestamp(1990, 1, 2, 3, 4, 6);
    }
    names.push_back("");  // the racer looks one name ahead
    write_file(work + "/SWAP.OKU", build(a));
    age(outside);
    const auto before = snapshot(outside);

    ProcessResult r;
    {
        std::size_t next = 0;
        const Racer racer(work, [&names, &next] {
            if (next + 1 >= names.size()) {
                ::pause();
                return;
            }
            struct stat st {};
            const bool here = ::lstat(names[next].c_str(), &st) == 0;
            if (here && S_ISREG(st.st_mode)) {
                ::unlink(names[next].c_str());
                ::symlink("../outside/victim", names[next].c_str());
            }
            // On to the next name once this one is done with, or passed over by the program.
            struct stat ahead {};
            if (here || ::lstat(names[next + 1].c_str(), &ahead) == 0) ++next;
            else ::sched_yield();
        });
        ASSERT_TRUE(racer.started());
        ProcessOptions options;
        options.cwd = work;
        r = run_oku({"e", "-y", "swap"}, options);
    }

    EXPECT_EQ(changes(before, snapshot(outside)), "") << tail_of(r.out);
    EXPECT_EQ(r.exit_code, 0) << tail_of(r.out) << r.err;
    EXPECT_GT(occurrences(r.out, "CRC OK"), 0u) << tail_of(r.out);
}

// ---- A hard link in place of the target ---------------------------------------------------

struct HardLinkCase {
    const char* name;
    const char* members;       // member lines of LINKS.OKU
    std::vector<std::string> args;
    std::string target;        // the hard link to outside/victim, in the working folder
    std::string after;         // what it holds afterwards
    int exit_code;
};

void PrintTo(const HardLinkCase& c, std::ostream* os) { *os << c.name; }

class HardLinkInPlace : public testing::TestWithParam<HardLinkCase> {};

TEST_P(HardLinkInPlace, OtherNameKeepsItsBytes) {
    const HardLinkCase& c = GetParam();
    TempDir root;
    const std::string work = root.file("work"), outside = root.file("outside");
    fs::create_directories(work + "/SUB");
    fs::create_directory(outside);
    write_file(outside + "/victim", "victim\n");
    ASSERT_NO_FATAL_FAILURE(build_archive(work, std::string("archive name=LINKS.OKU\n") + c.members, "LINKS.OKU"));
    fs::create_hard_link(outside + "/victim", work + "/" + c.target);
    age(outside);
    const auto before = snapshot(outside);

    ProcessOptions options;
    options.cwd = work;
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(changes(before, snapshot(outside)), "") << r.out;
    EXPECT_EQ(read_file(work + "/" + c.target), c.after) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
}

const HardLinkCase HARD_LINK_CASES[] = {
    {.name = "e", .members = "member name=ONE.TXT data=member\n", .args = {"e", "-y", "links"}, .target = "ONE.TXT",
     .after = "member", .exit_code = 0},
    {.name = "x_packed_into_a_directory", .members = "member name=SUB\\ONE.TXT method=1 pack data=\"packed member\"\n",
     .args = {"x", "-y", "links"}, .target = "SUB/ONE.TXT", .after = "packed member", .exit_code = 0},
    // A member that fails leaves the file as it was: the same bytes as the other name.
    {.name = "damaged_member", .members = "member name=ONE.TXT data=member crc=1\n", .args = {"e", "-y", "links"},
     .target = "ONE.TXT", .after = "victim\n", .exit_code = CRC_ERROR_CODE},
};

INSTANTIATE_TEST_SUITE_P(Members, HardLinkInPlace, testing::ValuesIn(HARD_LINK_CASES),
                         [](const testing::TestParamInfo<HardLinkCase>& p) { return std::string(p.param.name); });

// ---- A member that fails over an existing file --------------------------------------------

constexpr const char* OLD_BYTES = "the old file\n";
constexpr long long BREAK_MEMBER_SIZE = 64ll << 20;

struct FailingCase {
    const char* name;
    std::string members;          // member lines of FAIL.OKU
    std::vector<std::string> args;
    std::string target;           // the existing file, in the working folder
    long long file_size_limit;    // above 0: a disk that fills when a file passes this size
    long long break_after_read;   // above 0: SIGINT once the program has read this many bytes
    int exit_code;
    std::string after;            // what the target holds afterwards
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingMemberOverAFile : public testing::TestWithParam<FailingCase> {};

TEST_P(FailingMemberOverAFile, LeavesTheOldFile) {
    const FailingCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, "archive name=FAIL.OKU\n" + c.members, "FAIL.OKU"));
    fs::create_directories(fs::path(work.file(c.target)).parent_path());
    write_file(work.file(c.target), OLD_BYTES);
    const std::set<std::string> entries_before = names_in(fs::path(work.file(c.target)).parent_path().string());

    ProcessOptions options;
    options.cwd = work.path;
    options.file_size_limit = c.file_size_limit;
    if (c.break_after_read > 0) {
        options.signal_number = SIGINT;
        options.signal_when_read = c.break_after_read;
    }
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    ASSERT_TRUE(exists(work.file(c.target))) << r.out;
    const std::string now = read_file(work.file(c.target));
    EXPECT_EQ(now.size(), c.after.size()) << r.out;
    EXPECT_TRUE(now == c.after) << r.out;
    // Nothing else is left beside it: no file the member was first written to.
    EXPECT_EQ(names_in(fs::path(work.file(c.target)).parent_path().string()), entries_before);
    EXPECT_EQ(occurrences(r.out, "CRC OK"), 0u) << r.out;
}

const FailingCase FAILING_CASES[] = {
    {.name = "crc_error", .members = "member name=ONE.TXT data=\"the member\" crc=1\n", .args = {"e", "-y", "fail"},
     .target = "ONE.TXT", .file_size_limit = 0, .break_after_read = 0, .exit_code = CRC_ERROR_CODE, .after = OLD_BYTES},
    {.name = "packed_crc_error_into_a_directory",
     .members = "member name=SUB\\ONE.TXT method=1 pack data-size=20000 crc=1\n", .args = {"x", "-y", "fail"},
     .target = "SUB/ONE.TXT", .file_size_limit = 0, .break_after_read = 0, .exit_code = CRC_ERROR_CODE,
     .after = OLD_BYTES},
    {.name = "break_in_the_middle",
     .members = "member name=ONE.TXT data-size=" + std::to_string(BREAK_MEMBER_SIZE) + "\n",
     .args = {"e", "-y", "fail"}, .target = "ONE.TXT", .file_size_limit = 0, .break_after_read = BREAK_MEMBER_SIZE / 16,
     .exit_code = BREAK_CODE, .after = OLD_BYTES},
    {.name = "disk_full", .members = "member name=ONE.TXT data-size=200000\n", .args = {"e", "-y", "fail"},
     .target = "ONE.TXT", .file_size_limit = 50000, .break_after_read = 0, .exit_code = DISK_FULL_CODE,
     .after = OLD_BYTES},
    {.name = "disk_full_packed_text", .members = "member name=ONE.TXT type=text method=1 pack data-size=200000\n",
     .args = {"e", "-y", "fail"}, .target = "ONE.TXT", .file_size_limit = 50000, .break_after_read = 0,
     .exit_code = DISK_FULL_CODE, .after = OLD_BYTES},
    // With -jr the damaged member is what the user keeps.
    {.name = "damaged_kept_with_jr", .members = "member name=ONE.TXT data=\"the member\" crc=1\n",
     .args = {"e", "-y", "-jr", "fail"}, .target = "ONE.TXT", .file_size_limit = 0, .break_after_read = 0,
     .exit_code = CRC_ERROR_CODE, .after = "the member"},
};

INSTANTIATE_TEST_SUITE_P(Members, FailingMemberOverAFile, testing::ValuesIn(FAILING_CASES),
                         [](const testing::TestParamInfo<FailingCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
