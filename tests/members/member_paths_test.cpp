// Where extracted members may go. Whatever an archive's member names say, E and X write only
// below the current or base directory, in every path mode: the cases run the real program in
// root/work and then list every file under root, so a file that escaped to root (or anywhere in
// the tree) shows up. Symbolic links planted before the run (a directory below the target, the
// target file itself, B's temporary file) are never written through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// Each case is named by its name field.
template <class Case>
std::string param_name(const testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

ProcessOptions in_folder(const std::string& cwd) {
    ProcessOptions o;
    o.cwd = cwd;
    return o;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Every regular file below root, as paths relative to root with '/'.
std::set<std::string> files_below(const std::string& root) {
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) found.insert(fs::relative(it->path(), root).generic_string());
    return found;
}

// Names that try to leave the target: parent components behind drives, leading separators and
// inner directories, a '/' path without the slash flag, a name position that keeps "..\".
constexpr const char* HOSTILE_RECIPE =
    "archive name=HOSTILE.OKU\n"
    "member name=..\\..\\X1 data=1\n"
    "member name=\\..\\X2 data=2\n"
    "member name=SUB\\..\\X3 data=3\n"
    "member name=C:..\\X4 data=4\n"
    "member name=A/../../X5 data=5\n"
    "member name=\\ABS\\X6 data=6\n"
    "member name=C:\\X7 data=7\n"
    "member name=..\\X8 data=8\n"
    "member name=.\\X9 data=9\n"
    "member name=SUB/../../X10 slash-path data=10\n"
    "member name=D:\\..\\..\\X11 data=11\n"
    "member name=..\\X12 name-pos=0 data=12\n"
    "member name=OK.TXT data=ok\n";

constexpr const char* REFUSED = "Path leads outside the target directory, Skipped ";

struct PathCase {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> written;        // every file below root afterwards, the archive aside
    std::vector<std::string> refused;     // the stored names refused, each with one error
    int exit_code;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class HostilePaths : public testing::TestWithParam<PathCase> {};

TEST_P(HostilePaths, StayBelowTheTarget) {
    const PathCase& c = GetParam();
    TempDir root;
    const std::string work = root.file("work");
    fs::create_directory(work);
    ASSERT_NO_FATAL_FAILURE(build_archive(work, HOSTILE_RECIPE, "HOSTILE.OKU"));

    const ProcessResult r = run_oku(c.args, in_folder(work));

    std::set<std::string> written = files_below(root.path);
    written.erase("work/HOSTILE.OKU");
    EXPECT_EQ(written, c.written) << r.out << r.err;
    EXPECT_EQ(occurrences(r.out, REFUSED), c.refused.size()) << r.out;
    for (const std::string& stored : c.refused)
        EXPECT_NE(r.out.find(REFUSED + stored + "\n"), std::string::npos) << stored << " in:\n" << r.out;
    EXPECT_NE(r.out.find("Found " + std::string(c.refused.size() >= 10 ? "   " : "    ") +
                         std::to_string(c.refused.size()) + " error(s)!"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
}

const std::set<std::string> E_WRITES = {"work/X1", "work/X2", "work/X3", "work/X4",  "work/X6", "work/X7",
                                        "work/X8", "work/X9", "work/X10", "work/X11", "work/OK.TXT"};
const std::vector<std::string> E_REFUSES = {"A/../../X5", "..\\X12"};
const std::vector<std::string> X_REFUSES = {"..\\..\\X1", "\\..\\X2", "SUB\\..\\X3", "A/../../X5",
                                            "SUB\\..\\..\\X10", "D:\\..\\..\\X11"};
const std::vector<std::string> WHOLE_PATH_REFUSES = {"..\\..\\X1", "\\..\\X2", "SUB\\..\\X3", "C:..\\X4",
                                                     "A/../../X5", "..\\X8", "SUB\\..\\..\\X10",
                                                     "D:\\..\\..\\X11", "..\\X12"};

const PathCase PATH_CASES[] = {
    // E keeps the name from its last backslash: only what still holds ".." there is refused.
    {.name = "e", .args = {"e", "-y", "hostile"}, .written = E_WRITES, .refused = E_REFUSES, .exit_code = 2},
    {.name = "e_whole_paths", .args = {"e", "-y", "-jf", "hostile"}, .written = E_WRITES, .refused = E_REFUSES,
     .exit_code = 2},
    // X drops the drive, one leading ".\" or "..\" and one leading backslash.
    {.name = "x",
     .args = {"x", "-y", "hostile"},
     .written = {"work/X4", "work/ABS/X6", "work/X7", "work/X8", "work/X9", "work/X12", "work/OK.TXT"},
     .refused = X_REFUSES,
     .exit_code = 2},
    // -jf keeps the path whole and -jf1 drops only the drive: leading separators still lead
    // nowhere but below the target.
    {.name = "x_whole_paths",
     .args = {"x", "-y", "-jf", "hostile"},
     .written = {"work/ABS/X6", "work/X7", "work/X9", "work/OK.TXT"},
     .refused = WHOLE_PATH_REFUSES,
     .exit_code = 2},
    {.name = "x_paths_without_drive",
     .args = {"x", "-y", "-jf1", "hostile"},
     .written = {"work/ABS/X6", "work/X7", "work/X9", "work/OK.TXT"},
     .refused = WHOLE_PATH_REFUSES,
     .exit_code = 2},
    {.name = "x_base_directory",
     .args = {"x", "-y", "hostile", "out\\"},
     .written = {"work/OUT/X4", "work/OUT/ABS/X6", "work/OUT/X7", "work/OUT/X8", "work/OUT/X9", "work/OUT/X12",
      "work/OUT/OK.TXT"},
     .refused = X_REFUSES,
     .exit_code = 2},
    {.name = "x_whole_paths_base_directory",
     .args = {"x", "-y", "-jf", "hostile", "out/"},
     .written = {"work/OUT/ABS/X6", "work/OUT/X7", "work/OUT/X9", "work/OUT/OK.TXT"},
     .refused = WHOLE_PATH_REFUSES,
     .exit_code = 2},
    {.name = "e_base_directory", .args = {"e", "-y", "hostile", "out\\"},
     .written = {"work/OUT/X1", "work/OUT/X2", "work/OUT/X3", "work/OUT/X4", "work/OUT/X6", "work/OUT/X7", "work/OUT/X8", "work/OUT/X9", "work/OUT/X10", "work/OUT/X11", "work/OUT/OK.TXT"},
     .refused = E_REFUSES, .exit_code = 2},
};

INSTANTIATE_TEST_SUITE_P(Members, HostilePaths, testing::ValuesIn(PATH_CASES),
                         param_name<PathCase>);

// What a path holds, to tell whether anything changed there.
struct Snapshot {
    std::map<std::string, std::string> entries;  // relative path -> kind, mode, time, contents
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    struct stat top {};
    ::lstat(dir.c_str(), &top);
    s.entries["."] = std::to_string(top.st_mode) + " " + std::to_string(top.st_mtime);
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtime);
        if (S_ISREG(st.st_mode)) value += " " + read_file(it->path().string());
        s.entries[fs::relative(it->path(), dir).generic_string()] = value;
    }
    return s;
}

std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    for (const auto& [k, v] : s.entries) os << k << ": " << v << "\n";
    return os;
}

// A link made in the working folder before the run.
struct Planted {
    std::string path;      // in the working folder
    std::string target;    // what it points to (relative to the link's folder)
    bool hard = false;     // a hard link to target (relative to the working folder) instead
};

struct LinkCase {
    const char* name;
    const char* members;                 // member lines of the archive LINKS.OKU
    std::vector<Planted> planted;
    std::vector<std::string> args;
    std::vector<std::string> shown;      // texts on standard output
    int exit_code;
    std::string stdin_data;              // answers
    std::vector<std::string> made;       // files that must exist in the working folder after
    bool outside_written;                // the user's own base directory is a link: written
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public testing::TestWithParam<LinkCase> {};

TEST_P(Links, AreNotWrittenThrough) {
    const LinkCase& c = GetParam();
    TempDir root;
    const std::string work = root.file("work");
    const std::string outside = root.file("outside");
    fs::create_directories(work + "/SUB");
    fs::create_directory(outside);
    write_file(outside + "/victim", "victim\n");
    ::chmod(outside.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(build_archive(work, std::string("archive name=LINKS.OKU\n") + c.members, "LINKS.OKU"));
    for (const Planted& p : c.planted) {
        const std::string at = work + "/" + p.path;
        if (p.hard)
            fs::create_hard_link(work + "/" + p.target, at);
        else
            fs::create_symlink(p.target, at);
    }
    // Times in the past, so that a time set through a link would show.
    for (const std::string& path : {outside + "/victim", outside}) {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), old, 0);
    }
    const Snapshot before = snapshot(outside);

    ProcessOptions options;
    options.cwd = work;
    options.stdin_data = c.stdin_data;
    const ProcessResult r = run_oku(c.args, options);

    if (!c.outside_written) {
        EXPECT_EQ(snapshot(outside), before) << r.out << r.err;
    }
    for (const Planted& p : c.planted) {
        if (!p.hard) {
            EXPECT_TRUE(fs::is_symlink(work + "/" + p.path)) << p.path;
        }
    }
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << " in:\n" << r.out;
    for (const std::string& file : c.made) EXPECT_TRUE(exists(work + "/" + file)) << file;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
}

const LinkCase LINK_CASES[] = {
    {.name = "directory_link_below_the_target",
     .members = "member name=LINKDIR\\F.TXT data=f\nmember name=OK.TXT data=ok\n",
     .planted = {{"LINKDIR", "../../outside"}}, .args = {"x", "-y", "links"},
     .shown = {"Can't make directory LINKDIR\n", "LINKDIR\\F.TXT is a symbolic link, not written through\nSkipped LINKDIR\\F.TXT\n", "Extracting OK.TXT"},
     .exit_code = 2, .stdin_data = "", .made = {"OK.TXT"}, .outside_written = false},
    {.name = "directory_link_deeper_down",
     .members = "member name=SUB\\LINKDIR\\F.TXT data=f\n",
     .planted = {{"SUB/LINKDIR", "../../outside"}},
     .args = {"x", "-y", "links"},
     .shown = {"SUB\\LINKDIR\\F.TXT is a symbolic link, not written through\nSkipped SUB\\LINKDIR\\F.TXT\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "directory_link_under_a_base_directory",
     .members = "member name=LINKDIR\\F.TXT data=f\n",
     .planted = {{"SUB/LINKDIR", "../../outside"}},
     .args = {"x", "-y", "links", "sub\\"},
     .shown = {"SUB\\LINKDIR\\F.TXT is a symbolic link, not written through\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "link_in_place_of_the_file",
     .members = "member name=FILE.TXT data=f\n",
     .planted = {{"FILE.TXT", "../outside/victim"}},
     .args = {"e", "-y", "links"},
     .shown = {"FILE.TXT is a symbolic link, not written through\nSkipped FILE.TXT\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "link_in_place_of_the_file_asks_for_a_new_name",
     .members = "member name=FILE.TXT data=f\n",
     .planted = {{"FILE.TXT", "../outside/victim"}},
     .args = {"e", "links"},
     .shown = {"Overwrite? [YNAQ] FILE.TXT is a symbolic link, not written through\n"
      "Enter new filename (C/R skips): Extracting FILE.TXT      to OTHER.TXT"},
     .exit_code = 0, .stdin_data = "y\nother.txt\n", .made = {"OTHER.TXT"}, .outside_written = false},
    {.name = "dangling_link_in_place_of_the_file",
     .members = "member name=NEW.TXT data=n\n",
     .planted = {{"NEW.TXT", "../outside/new.txt"}},
     .args = {"x", "-y", "links"},
     .shown = {"NEW.TXT is a symbolic link, not written through\nSkipped NEW.TXT\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "directory_member_that_is_a_link",
     .members = "member name=DOCS type=dir attr=0x11 data=\"\"\n",
     .planted = {{"DOCS", "../outside"}},
     .args = {"x", "-y", "links"},
     .shown = {"DOCS is a symbolic link, not written through\nSkipped DOCS\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "single_output_file_that_is_a_link",
     .members = "member name=FILE.TXT data=f\n",
     .planted = {{"ONE.OUT", "../outside/victim"}},
     .args = {"e", "-y", "-jwone.out", "links"},
     .shown = {"ONE.OUT is a symbolic link, not written through\nSkipped FILE.TXT\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    {.name = "temporary_file_of_b_that_is_a_link",
     .members = "member name=FILE.TXT data=f\n",
     .planted = {{"OKUTEMP.$$$", "../outside/victim"}},
     .args = {"b", "-y", "-jqtouch RAN", "links"},
     .shown = {"OKUTEMP.$$$ is a symbolic link, not written through\nSkipped FILE.TXT\n"},
     .exit_code = 1, .stdin_data = "", .made = {}, .outside_written = false},
    // So is a name typed at the new-name question.
    // (The member is named as the archive itself, so that the overwrite question comes.)
    {.name = "typed_name_through_a_link_is_the_users",
     .members = "member name=LINKS.OKU data=f\n",
     .planted = {{"OUTDIR", "../outside"}},
     .args = {"e", "links"},
     .shown = {"Enter new filename (C/R skips): Extracting LINKS.OKU     to OUTDIR\\TYPED.TXT"},
     .exit_code = 0, .stdin_data = "n\noutdir/typed.txt\n", .made = {"OUTDIR/TYPED.TXT"}, .outside_written = true},
    // The base directory is the user's to choose, a link or not.
    {.name = "base_directory_given_as_a_link",
     .members = "member name=F.TXT data=f\n",
     .planted = {{"OUT", "../outside"}},
     .args = {"e", "-y", "links", "out\\"},
     .shown = {"Extracting F.TXT         to OUT\\F.TXT"},
     .exit_code = 0, .stdin_data = "", .made = {"OUT/F.TXT"}, .outside_written = true},
};

INSTANTIATE_TEST_SUITE_P(Members, Links, testing::ValuesIn(LINK_CASES),
                         param_name<LinkCase>);

// A leftover temporary file of B that is another name of a file elsewhere: B puts a new file of
// its own in its place, the command sees the member's bytes, the other file keeps its own, and
// the temporary file is gone afterwards.
TEST(TemporaryFileOfB, IsReplacedWhenItIsAHardLink) {
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, "archive name=B.OKU\nmember name=F.BIN data=member\n", "B.OKU"));
    write_file(work.file("KEEP"), "keep\n");
    fs::create_hard_link(work.file("KEEP"), work.file("OKUTEMP.$$$"));
    const ProcessResult r = run_oku({"b", "-y", "-jqcat 'OKUTEMP.$$$' > SEEN", "b"}, in_folder(work.path));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(work.file("SEEN")), "member");
    EXPECT_EQ(read_file(work.file("KEEP")), "keep\n");
    EXPECT_FALSE(exists(work.file("OKUTEMP.$$$")));
}

}  // namespace
}  // namespace okutest
