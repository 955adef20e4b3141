// The program on archives cut short at every byte: whatever the command, it ends with one of its
// own exit codes and never a signal or a hang, and a member it reports "CRC OK" is exactly the
// member's bytes; a file it leaves behind is never a damaged one. The same holds when a break
// comes at any point of an extraction, and when the target may not be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "support/archives.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// A small archive with one member of every kind the decoders read.
struct Small {
    std::map<std::string, std::string> contents;  // member name -> the bytes extraction writes
    std::string bytes;

    Small() {
        Archive a;
        a.header.comment = "cut at every byte\n";
        const std::string text = "line one\nline two\n";
        a.members.push_back(stored_member("PLAIN.TXT", text));
        a.members.back().file_type = TYPE_TEXT;
        contents["PLAIN.TXT"] = "line one\r\nline two\r\n";
        const std::string binary = pattern_bytes(150) + std::string(100, 'z');
        a.members.push_back(packed_member("HUFF.BIN", binary, 1));
        contents["HUFF.BIN"] = binary;
        a.members.push_back(packed_member("FAST.BIN", binary, 4));
        contents["FAST.BIN"] = binary;
        // Stored: a broken table of a garbled packed member costs a 5-second wait each time.
        a.members.push_back(packed_member("LOCKED.BIN", binary.substr(0, 60), 0, {}, "pw", 9));
        contents["LOCKED.BIN"] = binary.substr(0, 60);
        bytes = build(a);
    }
};

// A command run on every cut of the archive.
struct CutCase {
    const char* name;
    std::vector<std::string> args;  // before the archive name
    bool extracts;                  // writes member files into the working directory
    bool every_cut;                 // every cut, or every third one
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutArchives : public testing::TestWithParam<CutCase> {};

TEST_P(CutArchives, EndCleanlyAtEveryByte) {
    const CutCase& c = GetParam();
    const Small small;
    TempDir dir;
    ProcessOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 10;
    ASSERT_LT(small.bytes.size(), 1000u);
    for (std::size_t cut = 0; cut <= small.bytes.size(); ++cut) {
        if (cut % 3 != 0 && !c.every_cut) continue;
        write_file(dir.file("CUT.OKU"), small.bytes.substr(0, cut));
        std::vector<std::string> args = c.args;
        args.push_back("CUT.OKU");
        const ProcessResult r = run_oku(args, options);
        const std::string what = c.args[0] + " cut at " + std::to_string(cut);
        ASSERT_GE(r.exit_code, 0) << what << " timed out";
        ASSERT_LE(r.exit_code, 8) << what << " ended by a signal or an unknown code: " << r.exit_code;
        if (!c.extracts) continue;
        const bool keep_damaged = c.args[2] == "-jr";
        for (const auto& e : fs::directory_iterator(dir.path)) {
            const std::string name = e.path().filename().string();
            if (name == "CUT.OKU") continue;
            const auto it = small.contents.find(name);
            ASSERT_NE(it, small.contents.end()) << what << " wrote " << name;
            // A file that is left is the member's whole content, unless -jr kept a damaged one
            // that was not reported good.
            const std::string line = "Extracting " + name;
            const auto at = r.out.find(line);
            const bool reported_good = at != std::string::npos && r.out.find("CRC OK", at) < r.out.find('\n', at);
            if (!keep_damaged || reported_good) {
                EXPECT_EQ(read_file(e.path().string()), it->second) << what << ": " << name;
            }
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
            fs::remove(e.path());
        }
    }
}

const CutCase CUT_CASES[] = {
    {.name = "listed", .args = {"l"}, .extracts = false, .every_cut = false},
    {.name = "listed_verbosely", .args = {"v"}, .extracts = false, .every_cut = false},
    {.name = "extracted", .args = {"e", "-y", "-gpw"}, .extracts = true, .every_cut = true},
    {.name = "extracted_with_directories", .args = {"x", "-y", "-gpw"}, .extracts = true, .every_cut = false},
    {.name = "printed", .args = {"p", "-gpw"}, .extracts = false, .every_cut = false},
    {.name = "tested", .args = {"t", "-gpw"}, .extracts = false, .every_cut = true},
    {.name = "searched", .args = {"w", "-gpw", "-jq+/line/zzz"}, .extracts = false, .every_cut = false},
    {.name = "extracted_keeping_damage", .args = {"e", "-y", "-jr", "-gpw"}, .extracts = true, .every_cut = true},
};

INSTANTIATE_TEST_SUITE_P(Faults, CutArchives, testing::ValuesIn(CUT_CASES),
                         [](const testing::TestParamInfo<CutCase>& p) { return std::string(p.param.name); });

// A disk that fills up inside each member in turn: the run ends with "Can't write file. Disk
// full?" and exit code 5, the members before are complete, the one being written is gone and no
// later one is begun.
TEST(Faults, DiskFullInsideEveryMember) {
    constexpr std::size_t MEMBER_SIZE = 3000;
    Archive a;
    std::vector<std::string> names, contents;
    for (int i = 0; i < 4; ++i) {
        names.push_back("PART" + std::to_string(i) + ".BIN");
        contents.push_back(pattern_bytes(MEMBER_SIZE + static_cast<std::size_t>(i)));
        a.members.push_back(i % 2 ? packed_member(names.back(), contents.back(), i) : stored_member(names.back(), contents.back()));
    }
    const std::string archive = build(a);
    for (std::size_t full = 0; full < names.size(); ++full) {
        TempDir dir;
        write_file(dir.file("FULL.OKU"), archive);
        ProcessOptions options;
        options.cwd = dir.path;
        // Every file may grow to the limit: the member that is larger than it fills the disk.
        options.file_size_limit = static_cast<long long>(MEMBER_SIZE / 2);
        std::vector<std::string> args = {"e", "-y", "FULL.OKU"};
        for (std::size_t k = full; k < names.size(); ++k) args.push_back(names[k]);
        // The members before `full` are extracted first in a run without the limit.
        if (full > 0) {
            std::vector<std::string> before = {"e", "-y", "FULL.OKU"};
            for (std::size_t k = 0; k < full; ++k) before.push_back(names[k]);
            ProcessOptions unlimited = options;
            unlimited.file_size_limit = 0;
            ASSERT_EQ(run_oku(before, unlimited).exit_code, 0);
        }
        const ProcessResult r = run_oku(args, options);
        EXPECT_EQ(r.exit_code, 5) << r.out;
        EXPECT_NE(r.out.find("\nCan't write file. Disk full?\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("CRC OK"), std::string::npos) << r.out;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (k < full)
                EXPECT_EQ(read_file(dir.file(names[k])), contents[k]) << names[k];
            else
                EXPECT_FALSE(exists(dir.file(names[k]))) << names[k] << " after a full disk in " << names[full];
        }
    }
}

// ---- A break at pseudo-random points of a large extraction ---------------------------------

constexpr int BREAK_CODE = 2;
constexpr int KILLED_BY_BREAK = 128 + SIGINT;  // the status of a run ended by the signal itself
constexpr const char* TEMP_FILE = "OKUTEMP.$$$";

// Several members, stored and packed with methods 1 and 4, text and binary, about 4 MiB in all.
constexpr const char* LARGE_RECIPE =
    "archive name=LARGE.OKU\n"
    "member name=A.BIN data-size=1048576\n"
    "member name=B.BIN method=1 pack data-size=1048576\n"
    "member name=DIR\\C.TXT type=text method=4 pack data-size=1048576\n"
    "member name=D.BIN method=4 pack data-size=1048576\n"
    "member name=E.BIN method=1 pack data-size=300000\n";
// Where each member lands with X, and how large it is there (text lines end in CR LF).
const char* const LARGE_FILES[] = {"A.BIN", "B.BIN", "DIR/C.TXT", "D.BIN", "E.BIN"};

// The seed of the break points; a failing case names it with the point it drew.
constexpr std::uint32_t BREAK_SEED = 20261212;
constexpr int BREAK_POINTS = 8;

struct BreakPoint {
    std::string command;      // "x", or "b" and the command it runs for each member
    std::string system_command;
    std::string watched;      // the file whose size sends the break ("": the bytes the program read)
    long long size;           // the size at which it is sent
    std::string name;
};

void PrintTo(const BreakPoint& p, std::ostream* os) { *os << p.name; }

std::vector<BreakPoint> break_points() {
    std::mt19937 draw(BREAK_SEED);
    std::vector<BreakPoint> points;
    for (int i = 0; i < BREAK_POINTS; ++i) {
        BreakPoint p;
        p.command = i % 4 == 3 ? "b" : "x";
        // A command that takes a moment, so that a break may come while it runs, or one that does not.
        if (p.command == "b") p.system_command = i % 8 == 3 ? "sleep 0.02" : "true";
        // X writes each member as a new file that has no name of its own until it passed: the break
        // comes when the program has read that many thousandths of the archive.
        p.watched = p.command == "b" ? TEMP_FILE : "";
        p.size = p.command == "b" ? 1 + static_cast<long long>(draw() % 1048576) : 1 + static_cast<long long>(draw() % 999);
        p.name = p.command + (p.system_command.empty() ? "" : " " + p.system_command) + " seed " + std::to_string(BREAK_SEED) + " point " + std::to_string(i) + " " + (p.watched.empty() ? std::string("read in thousandths") : p.watched) +
                 " at " + std::to_string(p.size);
        points.push_back(p);
    }
    return points;
}

// Every regular file below dir (relative, '/' separated) with its bytes.
std::map<std::string, std::string> tree_of(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
    return files;
}

class BreakDuringExtraction : public testing::TestWithParam<BreakPoint> {
protected:
    // The archive and what a whole extraction of it writes, made once.
    static void SetUpTestSuite() {
        source_ = new TempDir;
        build_archive(source_->path, LARGE_RECIPE, "LARGE.OKU");
        TempDir whole;
        fs::copy_file(source_->file("LARGE.OKU"), whole.file("LARGE.OKU"));
        ProcessOptions options;
        options.cwd = whole.path;
        const ProcessResult r = run_oku({"x", "-y", "large"}, options);
        expected_ = new std::map<std::string, std::string>(tree_of(whole.path));
        expected_->erase("LARGE.OKU");
        if (r.exit_code != 0 || expected_->size() != std::size(LARGE_FILES)) expected_->clear();
    }
    static void TearDownTestSuite() {
        delete expected_;
        delete source_;
        expected_ = nullptr;
        source_ = nullptr;
    }
    static TempDir* source_;
    static std::map<std::string, std::string>* expected_;
};
TempDir* BreakDuringExtraction::source_ = nullptr;
std::map<std::string, std::string>* BreakDuringExtraction::expected_ = nullptr;

TEST_P(BreakDuringExtraction, LeavesOnlyWholeOrReportedFiles) {
    const BreakPoint& p = GetParam();
    ASSERT_FALSE(expected_->empty()) << "the whole extraction failed";
    TempDir work;
    fs::copy_file(source_->file("LARGE.OKU"), work.file("LARGE.OKU"));
    ProcessOptions options;
    options.cwd = work.path;
    options.signal_number = SIGINT;
    if (p.watched.empty()) {
        options.signal_when_read = static_cast<long long>(fs::file_size(work.file("LARGE.OKU"))) * p.size / 1000 + 1;
    } else {
        options.signal_when_file = work.file(p.watched);
        options.signal_when_size = p.size;
    }
    options.timeout_seconds = 20;
    const std::vector<std::string> args = p.command == "x"
                                              ? std::vector<std::string>{"x", "-y", "large"}
                                              : std::vector<std::string>{"b", "-y", "-jq" + p.system_command, "large"};
    const ProcessResult r = run_oku(args, options);

    std::map<std::string, std::string> left = tree_of(work.path);
    left.erase("LARGE.OKU");
    EXPECT_FALSE(exists(work.file(TEMP_FILE))) << r.out;
    EXPECT_TRUE(temporary_files(work.path).empty()) << r.out;
    if (p.command == "b") {
        // A break while the command runs ends the run at once, by the signal.
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == BREAK_CODE || r.exit_code == KILLED_BY_BREAK) << r.exit_code << r.out;
        if (r.exit_code == BREAK_CODE) {
            EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out;
        }
        EXPECT_TRUE(left.empty()) << left.size() << " files left";
        return;
    }
    if (r.exit_code == 0 || (r.exit_code == KILLED_BY_BREAK && r.out.ends_with(" file(s)\n"))) {
        // The break came after the end: after the work (the run's status stays), or after the
        // program gave the signal back on its way out (the signal ends the process).
        EXPECT_EQ(left.size(), expected_->size()) << r.out;
    } else {
        EXPECT_EQ(r.exit_code, BREAK_CODE) << r.out << r.err;
        EXPECT_NE(r.out.find("\nBreak signaled!\n"), std::string::npos) << r.out;
    }
    std::size_t whole = 0;
    for (const auto& [name, bytes] : left) {
        const auto want = expected_->find(name);
        ASSERT_NE(want, expected_->end()) << "a file that is no member's: " << name;
        std::string dos = name;
        for (char& c : dos)
            if (c == '/') c = '\\';
        const bool reported_kept = r.out.find("Kept " + dos + " as far as it was written\n") != std::string::npos;
        if (bytes == want->second)
            ++whole;
        else
            EXPECT_TRUE(reported_kept) << name << " is damaged and was not reported:\n" << r.out;
    }
    // Each member reported good is there whole.
    std::size_t good = 0;
    for (auto at = r.out.find("CRC OK"); at != std::string::npos; at = r.out.find("CRC OK", at + 1)) ++good;
    EXPECT_LE(good, whole) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Seeded, BreakDuringExtraction, testing::ValuesIn(break_points()),
                         named_by<BreakPoint>([](const BreakPoint& p) { return p.name; }));

// ---- A target that may not be written ------------------------------------------------------

// True when a directory without write permission stops a run here: not for root, unless the run
// can be made without the capabilities that pass over permissions.
bool permissions_bind() {
    TempDir probe;
    const std::string closed = probe.file("CLOSED");
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    ProcessOptions options;
    options.cwd = probe.path;
    options.without_file_privileges = true;
    run_process("/bin/sh", {"-c", "echo x > CLOSED/PROBE"}, options);
    return !exists(closed + "/PROBE");
}

struct ReadOnlyCase {
    const char* name;
    const char* members;                       // member lines of RO.OKU
    std::vector<std::string> args;
    std::vector<std::string> planted;          // name=content, made before the run (in CLOSED/ when so named)
    std::vector<std::string> read_only;        // planted files made read-only
    bool closed_directory;                     // CLOSED/ loses its write permission
    std::string answers;                       // standard input
    int exit_code;
    std::vector<std::string> shown;            // texts on standard output
    std::map<std::string, std::string> after;  // every file besides RO.OKU afterwards, with its bytes
    int good;                                  // "CRC OK" lines
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyTarget : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyTarget, RefusedAndNothingReportedGood) {
    const ReadOnlyCase& c = GetParam();
    if (!permissions_bind()) GTEST_SKIP() << "permissions do not stop writes here";
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, std::string("archive name=RO.OKU\n") + c.members, "RO.OKU"));
    fs::create_directory(work.file("CLOSED"));
    for (const std::string& p : c.planted) {
        const auto eq = p.find('=');
        write_file(work.file(p.substr(0, eq)), p.substr(eq + 1));
    }
    for (const std::string& f : c.read_only) fs::permissions(work.file(f), fs::perms::owner_read | fs::perms::group_read);
    if (c.closed_directory) fs::permissions(work.file("CLOSED"), fs::perms::owner_read | fs::perms::owner_exec);
    ProcessOptions options;
    options.cwd = work.path;
    options.without_file_privileges = true;
    if (!c.answers.empty()) options.stdin_data = c.answers;
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nnot in:\n" << r.out;
    std::size_t good = 0;
    for (auto at = r.out.find("CRC OK"); at != std::string::npos; at = r.out.find("CRC OK", at + 1)) ++good;
    EXPECT_EQ(good, static_cast<std::size_t>(c.good)) << r.out;
    std::map<std::string, std::string> left = tree_of(work.path);
    left.erase("RO.OKU");
    EXPECT_EQ(left, c.after) << r.out;
}

const ReadOnlyCase READ_ONLY_CASES[] = {
    {.name = "directory_without_write_permission",
     .members = "member name=ONE.TXT data=one\nmember name=SUB\\TWO.BIN method=1 pack data-size=5000\n",
     .args = {"x", "-y", "ro", "closed/"}, .planted = {}, .read_only = {}, .closed_directory = true, .answers = "",
     .exit_code = 1,
     .shown = {"Can't open CLOSED\\ONE.TXT\nSkipped ONE.TXT\n", "Can't make directory CLOSED\\SUB\n", "Can't open CLOSED\\SUB\\TWO.BIN\nSkipped SUB\\TWO.BIN\n", "    0 file(s)\n"},
     .after = {}, .good = 0},
    {.name = "read_only_file_with_y", .members = "member name=ONE.TXT data=one\nmember name=TWO.TXT data=two\n",
     .args = {"e", "-y", "ro"}, .planted = {"ONE.TXT=old"}, .read_only = {"ONE.TXT"}, .closed_directory = false,
     .answers = "", .exit_code = 2,
     .shown = {"Can't open ONE.TXT\nSkipped ONE.TXT\n", "    1 file(s)\n", "\nFound     1 error(s)!\n"},
     .after = {{"ONE.TXT", "old"}, {"TWO.TXT", "two"}}, .good = 1},
    {.name = "read_only_file_new_name_declined", .members = "member name=ONE.TXT data=one\n",
     .args = {"e", "-jyo", "ro"}, .planted = {"ONE.TXT=old"}, .read_only = {"ONE.TXT"}, .closed_directory = false,
     .answers = "\n", .exit_code = 1,
     .shown = {"Can't open ONE.TXT\nEnter new filename (C/R skips): Skipped ONE.TXT\n"}, .after = {{"ONE.TXT", "old"}},
     .good = 0},
    {.name = "read_only_file_new_name_given", .members = "member name=ONE.TXT data=one\n", .args = {"e", "-jyo", "ro"},
     .planted = {"ONE.TXT=old"}, .read_only = {"ONE.TXT"}, .closed_directory = false, .answers = "new.txt\n",
     .exit_code = 0,
     .shown = {"Can't open ONE.TXT\nEnter new filename (C/R skips): Extracting ONE.TXT       to NEW.TXT"},
     .after = {{"ONE.TXT", "old"}, {"NEW.TXT", "one"}}, .good = 1},
    // A member is written beside its target and renamed over it: a directory that takes no new
    // file keeps the file it holds, whatever the member.
    {.name = "file_in_a_directory_that_takes_no_new_file", .members = "member name=ONE.TXT data=\"the member\" crc=1\n",
     .args = {"e", "-y", "ro", "closed/"}, .planted = {"CLOSED/ONE.TXT=old"}, .read_only = {}, .closed_directory = true,
     .answers = "", .exit_code = 1, .shown = {"Can't open CLOSED\\ONE.TXT\nSkipped ONE.TXT\n"},
     .after = {{"CLOSED/ONE.TXT", "old"}}, .good = 0},
    {.name = "single_output_in_a_closed_directory", .members = "member name=ONE.TXT data=one\n",
     .args = {"e", "-y", "-jwclosed/all.txt", "ro"}, .planted = {}, .read_only = {}, .closed_directory = true,
     .answers = "", .exit_code = 1, .shown = {"Can't open CLOSED\\ALL.TXT\nSkipped ONE.TXT\n"}, .after = {}, .good = 0},
    {.name = "index_file_in_a_closed_directory", .members = "member name=ONE.TXT data=one\n",
     .args = {"e", "-y", "-jiclosed/index.txt", "ro"}, .planted = {}, .read_only = {}, .closed_directory = true,
     .answers = "", .exit_code = 6, .shown = {"\nCan't open CLOSED\\INDEX.TXT\n"}, .after = {}, .good = 0},
    {.name = "name_list_in_a_closed_directory", .members = "member name=ONE.TXT data=one\n",
     .args = {"e", "-y", "-lclosed/names.txt", "ro"}, .planted = {}, .read_only = {}, .closed_directory = true,
     .answers = "", .exit_code = 6, .shown = {"\nCan't open CLOSED\\NAMES.TXT\n"}, .after = {}, .good = 0},
};

INSTANTIATE_TEST_SUITE_P(Targets, ReadOnlyTarget, testing::ValuesIn(READ_ONLY_CASES),
                         [](const testing::TestParamInfo<ReadOnlyCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest
