// Members decoded ahead on worker threads are replayed exactly: each case runs in process in one
// folder, every member decoded in its turn, then with the members that follow decoded ahead as the
// program does on this machine's threads, and with five threads whose workers decode every member
// they may take, and everything must be the same: exit code, standard output and error, and every
// file and directory left (name, kind, permissions, time, bytes). The cases mix what changes the
// workers' path: every command that decodes, members of every method and kind, damage of every
// sort, garbling, members too large to be held, members the run passes over, questions answered,
// pages, volumes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// What a folder holds: relative path -> kind, permissions, and for a file its time and bytes (a
// directory made by the run has the time it was made).
std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> t;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string v = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) v += " " + std::to_string(st.st_mtime) + " " + read_file(it->path().string());
        t[fs::relative(it->path(), dir).generic_string()] = v;
    }
    return t;
}

// The paths whose entries differ between two trees.
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string d;
    for (const auto& [path, value] : a) {
        const auto it = b.find(path);
        if (it == b.end() || it->second != value) d += path + "\n";
    }
    for (const auto& [path, value] : b)
        if (a.count(path) == 0) d += path + " (only in the second)\n";
    return d;
}

// Members of every method and kind, some in directories, some garbled.
std::string mixed_members(int count) {
    std::string r;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const int method = i % 5;
        r += "member name=D" + std::to_string(i % 7) + "\\M" + n + (i % 3 == 0 ? ".TXT type=text" : ".BIN") +
             " method=" + std::to_string(method) + (method > 0 ? " pack" : "") +
             " data-size=" + std::to_string(100 + (i * 7919) % 40000) + (i % 11 == 0 ? " password=pw modifier=3" : "") +
             (i % 13 == 0 ? " host=unix" : "") + "\n";
    }
    return r;
}

struct AheadCase {
    const char* name;
    std::string recipe;                  // its archive is A.OKU
    std::vector<std::string> args;       // before the archive name; the base directory OUT/ follows
    std::vector<std::string> names;      // after the base directory
    std::string answers;                 // standard input
    std::vector<std::string> planted;    // name=content below OUT before each run
    int decoded_ahead_at_least;          // members the workers decoded for the third run at least
    bool base = true;                    // OUT/ is given after the archive
};

void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

class DecodeAhead : public testing::TestWithParam<AheadCase> {};

TEST_P(DecodeAhead, ChangesNothingThatCanBeSeen) {
    const AheadCase& c = GetParam();
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, c.recipe, "A.OKU"));
    const std::string out = work.file("OUT");
    std::vector<std::string> args = c.args;
    args.push_back(work.file("A.OKU"));
    if (c.base) args.push_back(out + "/");
    args.insert(args.end(), c.names.begin(), c.names.end());

    // Every member in its turn; decoded ahead as the program does; by four workers, every member.
    const std::map<std::string, std::string> envs[3] = {{}, {}, {{"OKU_THREADS", "5"}}};
    const Ahead ways[3] = {Ahead::Off, Ahead::AsItComes, Ahead::EveryMember};
    InProcessResult runs[3];
    std::map<std::string, std::string> trees[3];
    // The planted files get one time in all three runs, which may straddle a second.
    timespec planted_at {};
    ::clock_gettime(CLOCK_REALTIME, &planted_at);
    const timespec planted_times[2] = {planted_at, planted_at};
    for (int ahead = 0; ahead < 3; ++ahead) {
        fs::remove_all(out);
        fs::create_directory(out);
        for (const std::string& p : c.planted) {
            const auto eq = p.find('=');
            const std::string path = out + "/" + p.substr(0, eq);
            write_file(path, p.substr(eq + 1));
            ::chmod(path.c_str(), 0644);
            ::utimensat(AT_FDCWD, path.c_str(), planted_times, 0);
        }
        runs[ahead] = run_in_process(args, c.answers, envs[ahead], ways[ahead]);
        trees[ahead] = tree_of(out);
    }
    EXPECT_EQ(runs[0].members_decoded_ahead, 0);
    for (int ahead = 1; ahead < 3; ++ahead) {
        SCOPED_TRACE(ahead == 1 ? "as the program does" : "four workers, every member");
        EXPECT_EQ(runs[ahead].exit_code, runs[0].exit_code);
        EXPECT_EQ(runs[ahead].out, runs[0].out);
        EXPECT_EQ(runs[ahead].err, runs[0].err);
        EXPECT_TRUE(trees[ahead] == trees[0]) << differences(trees[0], trees[ahead]);
    }
    EXPECT_GE(runs[2].members_decoded_ahead, c.decoded_ahead_at_least) << runs[2].out;
}

const std::string MIXED = "archive name=A.OKU\n" + mixed_members(240);

const AheadCase AHEAD_CASES[] = {
    {.name = "members_of_every_kind", .recipe = MIXED, .args = {"x", "-y", "-gpw"}, .names = {}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 150},
    {.name = "without_their_directories", .recipe = MIXED, .args = {"e", "-y", "-gpw"}, .names = {}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 150},
    // Garbled members without the password are skipped; with the wrong one they fail.
    {.name = "garbled_without_password", .recipe = MIXED, .args = {"x", "-y"}, .names = {}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 100},
    // (Stored garbled members: a broken table of a garbled member costs a wait of seconds.)
    {.name = "garbled_with_another_password",
     .recipe = "archive name=A.OKU\n"
     "member name=G1.BIN data-size=3000 password=pw modifier=3\n"
     "member name=P1.BIN method=1 pack data-size=3000\n"
     "member name=G2.TXT type=text data-size=3000 password=pw modifier=5\n"
     "member name=P2.BIN method=4 pack data-size=3000\n"
     "member name=G3.BIN data-size=3000 password=pw\n",
     .args = {"x", "-y", "-gnot"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 3},
    // One member in three selected: the worker's records are passed over in between.
    {.name = "selected_by_name", .recipe = MIXED, .args = {"x", "-y", "-gpw"}, .names = {"*.TXT"}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 0},
    {.name = "excluded_by_name", .recipe = MIXED, .args = {"x", "-y", "-gpw", "-x*.TXT"}, .names = {}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 50},
    // Damage of every sort among good members: CRCs, broken tables, data past the end, lying sizes.
    {.name = "damaged_members",
     .recipe = "archive name=A.OKU\n"
     "member name=GOOD1.BIN method=1 pack data-size=5000\n"
     "member name=BADCRC.BIN method=1 pack data-size=5000 crc=7\n"
     "member name=GOOD2.BIN method=4 pack data-size=9000\n"
     "member name=FLIPPED.BIN method=1 pack data-size=30000\n"
     "damage member=4 data flip=40\n"
     "member name=GOOD3.BIN data-size=3000\n"
     "member name=RUNSOUT.BIN method=4 pack data-size=100 original-size=4000000\n"
     "member name=LIES.BIN data-size=9000 original-size=10\n"
     "member name=GOOD4.TXT type=text method=2 pack data-size=20000\n"
     "member name=GOOD5.BIN method=3 pack data-size=20000\n",
     .args = {"e", "-y"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 4},
    {.name = "damaged_members_kept",
     .recipe = "archive name=A.OKU\n"
     "member name=GOOD1.BIN method=1 pack data-size=5000\n"
     "member name=BADCRC.BIN method=1 pack data-size=5000 crc=7\n"
     "member name=FLIPPED.BIN method=1 pack data-size=30000\n"
     "damage member=3 data flip=40\n"
     "member name=GOOD2.BIN method=4 pack data-size=9000\n",
     .args = {"e", "-y", "-jr"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 0},
    // Members too large to be held are decoded by the run, the others ahead.
    {.name = "large_and_small",
     .recipe = "archive name=A.OKU\n"
     "member name=S1.BIN method=1 pack data-size=3000\n"
     "member name=L1.BIN data-size=9437184\n"
     "member name=S2.BIN method=1 pack data-size=3000\n"
     "member name=S3.BIN method=4 pack data-size=3000\n"
     "member name=L2.BIN method=1 pack data-size=9437184\n"
     "member name=S4.BIN data-size=3000\n",
     .args = {"e", "-y"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 2},
    // Targets that exist: skipped, replaced after a question, kept on a no.
    {.name = "existing_targets_asked", .recipe = "archive name=A.OKU\n" + mixed_members(12), .args = {"e", "-gpw"},
     .names = {}, .answers = "y\nn\n\ny\ny\nn\n\ny\ny\ny\ny\ny\ny\ny\ny\n",
     .planted = {"M1.BIN=old one", "M2.BIN=old two", "M3.TXT=old three", "M5.BIN=old five"},
     .decoded_ahead_at_least = 3},
    {.name = "new_files_only", .recipe = "archive name=A.OKU\n" + mixed_members(12), .args = {"e", "-n", "-gpw"},
     .names = {}, .answers = "", .planted = {"M1.BIN=old one", "M2.BIN=old two", "M3.TXT=old three"},
     .decoded_ahead_at_least = 3},
    // Split members over volumes: parts continue from one volume to the next.
    {.name = "volumes",
     .recipe = "archive name=A.OKU\n"
     "member name=BEFORE.BIN method=1 pack data-size=20000\n"
     "member name=SPLIT.BIN data-size=60000 split=20000,20000,20000\n"
     "volume\n"
     "member name=MIDDLE.BIN method=4 pack data-size=20000\n"
     "volume\n"
     "member name=AFTER.BIN method=1 pack data-size=20000\n"
     "member name=LAST.BIN method=1 pack data-size=2000\n",
     .args = {"e", "-y", "-v"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 0},
    // The other commands: test, compare, search, print, page.
    {.name = "tested", .recipe = MIXED, .args = {"t", "-gpw"}, .names = {}, .answers = "", .planted = {},
     .decoded_ahead_at_least = 150, .base = false},
    {.name = "tested_with_damage",
     .recipe = "archive name=A.OKU\n"
     "member name=GOOD1.BIN method=1 pack data-size=5000\n"
     "member name=BADCRC.BIN method=1 pack data-size=5000 crc=7\n"
     "member name=FLIPPED.BIN method=1 pack data-size=30000\n"
     "damage member=3 data flip=40\n"
     "member name=GOOD2.BIN method=4 pack data-size=9000\n",
     .args = {"t"}, .names = {}, .answers = "", .planted = {}, .decoded_ahead_at_least = 2, .base = false},
    {.name = "compared_with_files", .recipe = "archive name=A.OKU\n" + mixed_members(12), .args = {"t", "-jt1", "-gpw"},
     .names = {}, .answers = "", .planted = {"M1.BIN=old one", "M3.TXT=old three"}, .decoded_ahead_at_least = 6},
    {.name = "searched", .recipe = MIXED, .args = {"w", "-gpw", "-jq+/ab/zz/0/"}, .names = {}, .answers = "",
     .planted = {}, .decoded_ahead_at_least = 150, .base = false},
    {.name = "printed", .recipe = MIXED, .args = {"p", "-gpw"}, .names = {}, .answers = "", .planted = {},
     .decoded_ahead_at_least = 150, .base = false},
    // Asked member by member: a no passes the member's record over.
    {.name = "printed_when_asked", .recipe = "archive name=A.OKU\n" + mixed_members(12), .args = {"p", "-q", "-gpw"},
     .names = {}, .answers = "y\nn\ny\nn\nn\ny\ny\ny\nn\ny\ny\ny\n", .planted = {}, .decoded_ahead_at_least = 4,
     .base = false},
    // Paged: a quit at a page prompt stops in the middle of a member.
    {.name = "paged", .recipe = "archive name=A.OKU\n" + mixed_members(12), .args = {"s", "-gpw"}, .names = {},
     .answers = "\n\n \n\n\nq\n", .planted = {}, .decoded_ahead_at_least = 1, .base = false},
};

INSTANTIATE_TEST_SUITE_P(Members, DecodeAhead, testing::ValuesIn(AHEAD_CASES),
                         [](const testing::TestParamInfo<AheadCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
