// Names at every length limit, run through the real program: the 511 characters a stored name
// keeps, the 511 of a target path (base directory, -jw, stored path), the 255 bytes of one Linux
// name, the 511 of an archive name, names from the command line and from list files, a working
// directory deeper than PATH_MAX, and the 16000 names of the include list. Each limit is tried
// just below, at and just above it. A run never writes a file that the case does not name (so
// nothing lands outside the target, and no cut name is written as if it were whole), and a name
// the program cannot take is refused with its message and a failing exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// Longest name, target path and archive name the program keeps; longest Linux name component.
constexpr std::size_t KEPT = 511;
constexpr std::size_t LINUX_NAME_MAX = 255;

std::string rep(char c, std::size_t n) { return std::string(n, c); }

// Two directory levels of 200 characters each, with their backslashes: 402 characters.
const std::string STORED_DIRS = rep('A', 200) + "\\" + rep('B', 200) + "\\";
// A stored name of total characters: the directories above and F...F.TXT.
std::string stored_name(std::size_t total) { return STORED_DIRS + rep('F', total - STORED_DIRS.size() - 4) + ".TXT"; }
std::string name_part(const std::string& name) { return name.substr(name.rfind('\\') + 1); }
std::string linux_path(std::string dos) {
    for (char& c : dos)
        if (c == '\\') c = '/';
    return dos;
}

// Two directories of 250 characters made before the run, as a base directory: 502 characters
// with its separators.
const std::string BASE = rep('P', 250) + "\\" + rep('Q', 250) + "\\";
// A final name that makes a path of total characters after BASE.
std::string name_after_base(std::size_t total) { return rep('N', total - BASE.size() - 4) + ".TXT"; }

const std::string CONTENT = "the member's bytes\n";

struct NameCase {
    std::string name;
    std::vector<std::string> members;      // stored names, each with CONTENT
    std::vector<std::string> args;         // the archive is LIMITS.OKU unless the case says
    std::string list_file = {};            // NAMES.LST, when not empty
    std::vector<std::string> dirs = {};    // directories made first (Linux form, relative)
    int exit_code = 0;
    std::vector<std::string> written = {}; // every file the run leaves (Linux form, relative)
    std::vector<std::string> shown = {};   // texts on standard output
    std::vector<std::string> archive_at = {};  // further copies of the archive (Linux form)
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Regular files below dir, relative, without the ones the test put there.
std::set<std::string> files_below(const std::string& dir, const std::set<std::string>& planted) {
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), dir).string();
        if (planted.count(rel) == 0) found.insert(rel);
    }
    return found;
}

class NameLimits : public testing::TestWithParam<NameCase> {};

TEST_P(NameLimits, RefusedOrWrittenWhole) {
    const NameCase& c = GetParam();
    TempDir work;
    Archive a;
    for (const std::string& m : c.members) a.members.push_back(stored_member(m, CONTENT));
    const std::string archive = build(a);
    std::set<std::string> planted = {"LIMITS.OKU"};
    write_file(work.file("LIMITS.OKU"), archive);
    for (const std::string& d : c.dirs) fs::create_directories(work.file(d));
    for (const std::string& at : c.archive_at) {
        write_file(work.file(at), archive);
        planted.insert(at);
    }
    if (!c.list_file.empty()) {
        write_file(work.file("NAMES.LST"), c.list_file);
        planted.insert("NAMES.LST");
    }
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_oku(c.args, options);

    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nnot in:\n" << r.out;
    const std::set<std::string> expected(c.written.begin(), c.written.end());
    EXPECT_EQ(files_below(work.path, planted), expected) << r.out;
    for (const std::string& w : c.written) EXPECT_EQ(read_file(work.file(w)), CONTENT) << w;
}

// The stored name: 511 characters are kept, a longer name is cut.
void add_stored_name_cases(std::vector<NameCase>& cases) {
    for (const std::size_t n : {KEPT - 1, KEPT, KEPT + 1}) {
        const std::string stored = stored_name(n);
        const std::string kept = stored.substr(0, KEPT);
        const std::string len = std::to_string(n);
        cases.push_back({.name = "stored name of " + len + " listed", .members = {stored}, .args = {"l", "limits"},
                         .exit_code = 0, .shown = {name_part(kept) + " \n"}});
        cases.push_back({.name = "stored name of " + len + " listed verbosely", .members = {stored},
                         .args = {"v", "limits"}, .exit_code = 0, .shown = {kept + "\n"}});
        cases.push_back({.name = "stored name of " + len + " tested", .members = {stored}, .args = {"t", "limits"},
                         .exit_code = 0, .shown = {"Testing " + kept, "CRC OK"}});
        if (n <= KEPT) {
            cases.push_back({.name = "stored name of " + len + " extracted by e", .members = {stored},
                             .args = {"e", "-y", "limits"}, .exit_code = 0, .written = {name_part(stored)},
                             .shown = {"CRC OK"}});
            cases.push_back({.name = "stored name of " + len + " extracted by x", .members = {stored},
                             .args = {"x", "-y", "limits"}, .exit_code = 0, .written = {linux_path(stored)},
                             .shown = {"CRC OK"}});
        } else {
            // What is kept names another file: it is refused, not written under the cut name.
            for (const char* command : {"e", "x"})
                cases.push_back({.name = "stored name of " + len + " refused by " + command, .members = {stored},
                                 .args = {command, "-y", "limits"}, .exit_code = 1,
                                 .shown = {"Can't open " + kept + "\n", "Skipped " + kept + "\n"}});
        }
    }
}

// One Linux name holds 255 bytes: a longer final name or directory cannot be made.
void add_linux_name_cases(std::vector<NameCase>& cases) {
    for (const std::size_t n : {LINUX_NAME_MAX - 1, LINUX_NAME_MAX, LINUX_NAME_MAX + 1}) {
        const std::string file = rep('G', n - 4) + ".TXT";
        const std::string dir = rep('D', n);
        const std::string len = std::to_string(n);
        if (n <= LINUX_NAME_MAX) {
            cases.push_back({.name = "file name of " + len, .members = {file}, .args = {"e", "-y", "limits"},
                             .exit_code = 0, .written = {file}, .shown = {"CRC OK"}});
            cases.push_back({.name = "directory name of " + len, .members = {dir + "\\F.TXT"},
                             .args = {"x", "-y", "limits"}, .exit_code = 0, .written = {dir + "/F.TXT"},
                             .shown = {"CRC OK"}});
        } else {
            cases.push_back({.name = "file name of " + len, .members = {file}, .args = {"e", "-y", "limits"},
                             .exit_code = 1, .shown = {"Can't open " + file + "\n", "Skipped " + file + "\n"}});
            cases.push_back({.name = "directory name of " + len, .members = {dir + "\\F.TXT"},
                             .args = {"x", "-y", "limits"}, .exit_code = 1,
                             .shown = {"Can't make directory " + dir + "\n", "Can't open " + dir + "\\F.TXT\n"}});
        }
    }
}

// A target path of 511 characters: base directory and name, -jw, base directory and stored path.
void add_target_path_cases(std::vector<NameCase>& cases) {
    const std::string base_linux = linux_path(BASE);
    for (const std::size_t n : {KEPT - 1, KEPT, KEPT + 1}) {
        const std::string len = std::to_string(n);
        const std::string file = name_after_base(n);
        const std::string single = BASE + name_after_base(n);
        const std::string sub = rep('S', n - BASE.size() - 6) + "\\F.TXT";  // stored below the base
        if (n <= KEPT) {
            cases.push_back({.name = "base directory and name of " + len, .members = {file},
                             .args = {"e", "-y", "limits", base_linux}, .dirs = {base_linux}, .exit_code = 0,
                             .written = {base_linux + file}, .shown = {"CRC OK"}});
            cases.push_back({.name = "single output of " + len, .members = {"M.TXT"},
                             .args = {"e", "-y", "-jw" + linux_path(single), "limits"}, .dirs = {base_linux},
                             .exit_code = 0, .written = {linux_path(single)}, .shown = {"CRC OK"}});
            cases.push_back({.name = "base directory and stored path of " + len, .members = {sub},
                             .args = {"x", "-y", "limits", base_linux}, .dirs = {base_linux}, .exit_code = 0,
                             .written = {base_linux + linux_path(sub)}, .shown = {"CRC OK"}});
        } else {
            cases.push_back({.name = "base directory and name of " + len, .members = {file},
                             .args = {"e", "-y", "limits", base_linux}, .dirs = {base_linux}, .exit_code = 1,
                             .shown = {"Can't open " + BASE + file + "\n", "Skipped " + file + "\n"}});
            cases.push_back({.name = "single output of " + len, .members = {"M.TXT"},
                             .args = {"e", "-y", "-jw" + linux_path(single), "limits"}, .dirs = {base_linux},
                             .exit_code = 1, .shown = {"Can't open " + single + "\n", "Skipped M.TXT"}});
            cases.push_back({.name = "base directory and stored path of " + len, .members = {sub},
                             .args = {"x", "-y", "limits", base_linux}, .dirs = {base_linux}, .exit_code = 1,
                             .shown = {"Can't open " + BASE + sub + "\n", "Skipped " + sub + "\n"}});
        }
    }
}

// The archive name: 511 characters with its extension, whether typed or added.
void add_archive_name_cases(std::vector<NameCase>& cases) {
    const std::string base_linux = linux_path(BASE);
    for (const std::size_t n : {KEPT - 1, KEPT, KEPT + 1}) {
        const std::string len = std::to_string(n);
        const std::string typed = BASE + rep('R', n - BASE.size() - 4) + ".OKU";
        const std::string bare = typed.substr(0, typed.size() - 4);  // ".OKU" added by the program
        const std::string at = linux_path(typed);
        for (const std::string& word : {typed, bare}) {
            const std::string how = word == typed ? " typed" : " with its extension added";
            if (n <= KEPT)
                cases.push_back({.name = "archive name of " + len + how, .members = {"M.TXT"},
                                 .args = {"t", linux_path(word)}, .dirs = {base_linux}, .exit_code = 0,
                                 .shown = {"Processing archive: " + typed + "\n", "CRC OK"}, .archive_at = {at}});
            else
                cases.push_back({.name = "archive name of " + len + how, .members = {"M.TXT"},
                                 .args = {"t", linux_path(word)}, .dirs = {base_linux}, .exit_code = 6,
                                 .shown = {"\nCan't open " + typed + "\n"}, .archive_at = {at}});
        }
    }
}

// A file name typed on the command line or read from a list file: a member is selected by
// its kept name; a list-file line longer than 511 characters is read as several lines.
void add_selection_cases(std::vector<NameCase>& cases) {
    for (const std::size_t n : {KEPT - 1, KEPT, KEPT + 1}) {
        const std::string len = std::to_string(n);
        const std::string stored = stored_name(n);
        const std::string kept = stored.substr(0, KEPT);
        if (n <= KEPT) {
            cases.push_back({.name = "typed name of " + len, .members = {stored, "OTHER.TXT"},
                             .args = {"t", "limits", linux_path(stored)}, .exit_code = 0,
                             .shown = {"Testing " + stored, "    1 file(s)\n"}});
            cases.push_back({.name = "list file line of " + len, .members = {stored, "OTHER.TXT"},
                             .args = {"e", "-y", "limits", "!names.lst"}, .list_file = stored + "\n", .exit_code = 0,
                             .written = {name_part(stored)}, .shown = {"CRC OK", "    1 file(s)\n"}});
        } else {
            // The member's name is kept cut; the typed name is whole and selects nothing.
            cases.push_back({.name = "typed name of " + len, .members = {stored, "OTHER.TXT"},
                             .args = {"t", "limits", linux_path(stored)}, .exit_code = 1,
                             .shown = {"    0 file(s)\n", "\nFound     1 error(s)!\n"}});
            // The line's first 511 characters select the member, which is not written cut.
            cases.push_back({.name = "list file line of " + len, .members = {stored, "OTHER.TXT"},
                             .args = {"e", "-y", "limits", "!names.lst"}, .list_file = stored + "\n", .exit_code = 1,
                             .shown = {"Can't open " + kept + "\n"}});
        }
    }
}

std::vector<NameCase> name_cases() {
    std::vector<NameCase> cases;
    add_stored_name_cases(cases);
    add_linux_name_cases(cases);
    add_target_path_cases(cases);
    add_archive_name_cases(cases);
    add_selection_cases(cases);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, NameLimits, testing::ValuesIn(name_cases()),
                         named_by<NameCase>([](const NameCase& c) { return c.name; }));

// A working directory whose absolute path is longer than PATH_MAX: the program works with paths
// relative to it and extracts a member of the longest stored name as anywhere else.
TEST(NameLimitsDeep, WorkingDirectoryDeeperThanPathMax) {
    TempDir work;
    Archive a;
    a.members.push_back(stored_member(stored_name(KEPT), CONTENT));
    write_file(work.file("DEEP.OKU"), build(a));
    // 17 levels of 250 characters, made and entered one at a time (a path this long cannot be
    // named whole), then the program runs at the bottom.
    constexpr int LEVELS = 17;
    static_assert(LEVELS * 251 > 4096);
    std::string script;
    for (int level = 0; level < LEVELS; ++level) {
        const std::string part = rep(static_cast<char>('a' + level), 250);
        script += "mkdir " + part + " && cd -P " + part + " && ";
    }
    script += "cp \"$0/DEEP.OKU\" . && \"$1\" x -y deep && cat " + linux_path(stored_name(KEPT));
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_process("/bin/sh", {"-c", script, work.path, OKU_BINARY}, options);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("CRC OK"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(CONTENT)) << r.out;
    // The tree is too deep for a removal by full paths.
    EXPECT_EQ(run_process("/bin/rm", {"-rf", rep('a', 250)}, options).exit_code, 0);
}

// 16000 names from a list file, each selecting one member of an archive of 16001: every one is
// extracted, in seconds; a cost per file that grows with the files already made took minutes
// here (the timeout leaves room for a build with sanitizers). A 16001st name is refused with its
// message; the names before it are processed, and the run does not end as if every name had
// been taken.
constexpr int INCLUDE_LIMIT = 16000;

std::string many_name(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "D%02d\\N%05d.TXT", i % 50, i);
    return buf;
}

// The names of the members 0 to count - 1, one a line.
std::string list_of(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += many_name(i) + "\n";
    return list;
}

std::string archive_of(const std::vector<int>& members) {
    Archive a;
    for (const int i : members) a.members.push_back(stored_member(many_name(i), std::to_string(i)));
    return build(a);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string tail_of(const std::string& text) { return text.substr(text.size() - std::min<std::size_t>(text.size(), 500)); }

TEST(ManyNames, AllSixteenThousandExtracted) {
    TempDir work;
    std::vector<int> members(INCLUDE_LIMIT + 1);
    for (int i = 0; i <= INCLUDE_LIMIT; ++i) members[static_cast<std::size_t>(i)] = i;
    write_file(work.file("MANY.OKU"), archive_of(members));
    write_file(work.file("NAMES.LST"), list_of(INCLUDE_LIMIT));
    ProcessOptions options;
    options.cwd = work.path;
    options.timeout_seconds = 90;
    const ProcessResult r = run_oku({"x", "-y", "many", "!names.lst"}, options);
    ASSERT_EQ(r.exit_code, 0) << tail_of(r.out);
    EXPECT_EQ(count_of(r.out, "CRC OK"), static_cast<std::size_t>(INCLUDE_LIMIT));
    EXPECT_NE(r.out.find("16000 file(s)\n"), std::string::npos) << tail_of(r.out);
    for (const int i : {0, 1, 49, 50, 7777, INCLUDE_LIMIT - 1})
        EXPECT_EQ(read_file(work.file(linux_path(many_name(i)))), std::to_string(i)) << i;
    EXPECT_FALSE(exists(work.file(linux_path(many_name(INCLUDE_LIMIT)))));
}

TEST(ManyNames, OneNameTooManyIsRefused) {
    TempDir work;
    write_file(work.file("MANY.OKU"), archive_of({0, INCLUDE_LIMIT - 1, INCLUDE_LIMIT}));
    write_file(work.file("NAMES.LST"), list_of(INCLUDE_LIMIT + 1));
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_oku({"t", "many", "!names.lst"}, options);
    EXPECT_NE(r.out.find("Exceeded name limit of 16000 at " + many_name(INCLUDE_LIMIT) + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "CRC OK"), 2u) << r.out;
    EXPECT_NE(r.out.find("Testing " + many_name(INCLUDE_LIMIT - 1)), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Testing " + many_name(INCLUDE_LIMIT)), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nFound     1 error(s)!\n")) << r.out;
    EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
}  // namespace okutest
