// What E and X leave on disk, checked file by file after a run of the real program: the bytes
// (text members with CR LF line ends, cut to 7 bits when they come from another system; packed
// and garbled members decoded), the names and folders, the modification time (the member's DOS
// time taken as local time) and the permissions (read-only takes every write permission away;
// hidden, system and archive leave no trace; a member from another system keeps the default).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// The run's local time: five hours east of UTC, a zone that needs no time zone files.
constexpr const char* ZONE = "XST-5";
constexpr long ZONE_OFFSET = 5 * 3600;
constexpr const char* PASSWORD = "opensesame";

struct MemberSpec {
    const char* stored;       // the name as the recipe writes it
    const char* keys;         // further recipe keys
    std::string data;         // the member's bytes as they were packed
    bool text;                // written with CR LF line ends
    bool other_host;          // ... and cut to 7 bits
    const char* date;         // its DOS time
    bool read_only;           // extracted without write permission
    const char* e_target;     // where E puts it
    const char* x_target;     // where X puts it
};

std::string lines_of_text(std::size_t lines) {
    std::string t;
    for (std::size_t i = 0; i < lines; ++i) t += "line " + std::to_string(i) + " of a long text member\n";
    return t;
}

const std::vector<MemberSpec>& members() {
    static const std::vector<MemberSpec> m = {
        {"README.TXT", "type=text", "Read me\nsecond line\n", true, false, "1995-06-01 12:00:00", false, "README.TXT",
         "README.TXT"},
        {"PROGRAM.EXE", "attr=0x21", std::string("MZ\0\1\r\n\xff\n", 8), false, false, "1994-03-14 21:58:04", true,
         "PROGRAM.EXE", "PROGRAM.EXE"},
        {"SRC\\MAIN.C", "type=text method=1 pack", "int main(void)\n{\n    return 0;\n}\n", true, false,
         "1994-12-24 18:05:30", false, "MAIN.C", "SRC/MAIN.C"},
        {"SRC\\UTIL.C", "type=text method=2 pack attr=0x01", "int util(void) { return 1; }\n", true, false,
         "2001-02-03 04:05:06", true, "UTIL.C", "SRC/UTIL.C"},
        {"SRC\\LIB\\LIST.C", "type=text method=3 pack", lines_of_text(3000), true, false, "2010-10-10 10:10:10",
         false, "LIST.C", "SRC/LIB/LIST.C"},
        {"DATA.BIN", "method=4 pack", pattern_bytes(70000), false, false, "1999-12-31 23:59:58", false, "DATA.BIN",
         "DATA.BIN"},
        {"SRC/UNIX/TOOL.SH", "slash-path type=text host=unix attr=0x01", "echo caf\xe9\n", true, true,
         "2005-03-04 05:06:08", false, "TOOL.SH", "SRC/UNIX/TOOL.SH"},
        {"UNIX.BIN", "host=unix", "\xfe\xff\x80", false, true, "2005-03-04 05:06:10", false, "UNIX.BIN", "UNIX.BIN"},
        {"DOCS\\GUIDE.TXT", "type=text", "Guide\n", true, false, "1996-02-29 10:30:00", false, "GUIDE.TXT",
         "DOCS/GUIDE.TXT"},
        {"SECRET.TXT", "type=text modifier=11 password=opensesame", "Stored and garbled\n", true, false,
         "1997-07-07 07:07:06", false, "SECRET.TXT", "SECRET.TXT"},
        {"BIGSECRET.BIN", "modifier=3 password=opensesame", pattern_bytes(80000), false, false, "1997-07-07 07:07:08",
         false, "BIGSECRET.BIN", "BIGSECRET.BIN"},
        {"PACKED.BIN", "method=1 pack modifier=200 password=opensesame", pattern_bytes(40000), false, false,
         "1998-08-08 08:08:08", false, "PACKED.BIN", "PACKED.BIN"},
        {"HIDDEN.SYS", "attr=0x26", "hidden", false, false, "1990-01-01 00:00:00", false, "HIDDEN.SYS", "HIDDEN.SYS"},
        {"EMPTY.DAT", "", "", false, false, "1980-01-01 00:00:00", false, "EMPTY.DAT", "EMPTY.DAT"},
        {"STORED.BIN", "", pattern_bytes(100000), false, false, "2107-12-31 23:59:58", false, "STORED.BIN",
         "STORED.BIN"},
    };
    return m;
}

// What extraction writes for a member.
std::string extracted_bytes(const MemberSpec& m) {
    if (!m.text) return m.data;
    std::string out;
    for (char c : m.data) {
        if (m.other_host) c = static_cast<char>(c & 0x7F);
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The Linux time of a DOS time in the run's zone.
time_t local_time_of(const char* date) {
    std::tm tm {};
    ::strptime(date, "%Y-%m-%d %H:%M:%S", &tm);
    return ::timegm(&tm) - ZONE_OFFSET;
}

// The archive: the members above, a read-only directory before the member that goes into it,
// and a volume label (never made into a file).
void build_members_archive(const std::string& src, const std::string& work) {
    std::string recipe = "archive name=MEMBERS.OKU\n";
    for (std::size_t i = 0; i < members().size(); ++i) {
        const MemberSpec& m = members()[i];
        const std::string file = "data" + std::to_string(i);
        write_file(src + "/" + file, m.data);
        if (std::string(m.stored) == "DOCS\\GUIDE.TXT")
            recipe += "member name=DOCS type=dir data=\"\" attr=0x11 date=\"1996-02-29 10:00:00\"\n";
        recipe += std::string("member name=") + m.stored + " " + m.keys + " date=\"" + m.date + "\" data-file=" + file +
                  "\n";
    }
    recipe += "member name=DISKLABEL type=label data=\"\"\n";
    build_archive(src, recipe, "MEMBERS.OKU");
    fs::copy_file(src + "/MEMBERS.OKU", work + "/MEMBERS.OKU");
}

struct ExtractCase {
    const char* name;
    std::vector<std::string> args;
    bool full_paths;      // X: the targets with their folders
    const char* base;     // the base directory's folder ("" for none)
};

void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.name; }

class ExtractedFiles : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractedFiles, HoldTheMembersBytesTimesAndPermissions) {
    const ExtractCase& c = GetParam();
    TempDir root;
    const std::string src = root.file("src");
    const std::string work = root.file("work");
    fs::create_directory(src);
    fs::create_directory(work);
    ASSERT_NO_FATAL_FAILURE(build_members_archive(src, work));

    ProcessOptions options;
    options.cwd = work;
    options.env["TZ"] = ZONE;
    const ProcessResult r = run_oku(c.args, options);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::to_string(members().size() + 1) + " file(s)\n"), std::string::npos) << r.out;

    const std::string base = c.base[0] == '\0' ? work + "/" : work + "/" + c.base + "/";
    std::set<std::string> expected = {"MEMBERS.OKU"};
    for (const MemberSpec& m : members()) {
        const std::string target = c.full_paths ? m.x_target : m.e_target;
        const std::string path = base + target;
        expected.insert(fs::relative(path, work).generic_string());
        SCOPED_TRACE(m.stored);
        ASSERT_TRUE(exists(path)) << path << "\n" << r.out;
        EXPECT_EQ(read_file(path), extracted_bytes(m));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, local_time_of(m.date)) << m.date;
        if (m.read_only) {
            EXPECT_EQ(st.st_mode & 0222, 0u) << std::oct << st.st_mode;
        } else {
            EXPECT_NE(st.st_mode & S_IWUSR, 0u) << std::oct << st.st_mode;
        }
    }
    // The read-only directory still took the member after it, and stays writable on Linux.
    struct stat docs {};
    ASSERT_EQ(::stat((base + "DOCS").c_str(), &docs), 0);
    EXPECT_TRUE(S_ISDIR(docs.st_mode));
    EXPECT_NE(docs.st_mode & S_IWUSR, 0u);

    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(work); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) found.insert(fs::relative(it->path(), work).generic_string());
    EXPECT_EQ(found, expected);
}

const ExtractCase EXTRACT_CASES[] = {
    {.name = "e", .args = {"e", "-y", "-gopensesame", "members"}, .full_paths = false, .base = ""},
    {.name = "e_names_only", .args = {"e", "-y", "-jl", "-gopensesame", "members"}, .full_paths = false, .base = ""},
    {.name = "e_base_directory", .args = {"e", "-y", "-gopensesame", "members", "out\\"}, .full_paths = false,
     .base = "OUT"},
    {.name = "x", .args = {"x", "-y", "-gopensesame", "members"}, .full_paths = true, .base = ""},
    {.name = "x_verbose", .args = {"x", "-y", "-jv", "-gopensesame", "members"}, .full_paths = true, .base = ""},
    {.name = "x_base_directory", .args = {"x", "-y", "-gopensesame", "members", "out/deeper/"}, .full_paths = true,
     .base = "OUT/DEEPER"},
    // Diagnostic chunks of 32768 bytes: garbled members are decrypted whatever the chunk size.
    {.name = "x_diagnostic_chunks", .args = {"x", "-y", "-h+1", "-gopensesame", "members"}, .full_paths = true,
     .base = ""},
};

INSTANTIATE_TEST_SUITE_P(Members, ExtractedFiles, testing::ValuesIn(EXTRACT_CASES),
                         [](const testing::TestParamInfo<ExtractCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace okutest

namespace okutest {
namespace {

// -ji: after the line of the archive (its date, position and name), one line for each member
// that was extracted good, and none for a member that failed.
TEST(IndexFile, NamesTheGoodMembersOnly) {
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path,
                                          "archive name=INDEXED.OKU\n"
                                          "member name=GOOD.TXT type=text data=\"good\\n\"\n"
                                          "member name=FLIPPED.TXT type=text data=\"flipped\\n\"\n"
                                          "member name=SUB\\SECRET.TXT type=text password=right data=\"secret\\n\"\n"
                                          "member name=DIR type=dir data=\"\"\n"
                                          "damage member=2 data flip=0:0x01\n",
                                          "INDEXED.OKU"));
    ProcessOptions options;
    options.cwd = work.path;
    const ProcessResult r = run_oku({"x", "-y", "-gwrong", "-jiindex.txt", "indexed"}, options);
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    const std::string index = read_file(work.file("INDEX.TXT"));
    // Its heading, then the archive's line with the time of the run.
    constexpr std::string_view HEADING = "File Date  Time        Position Filename\n";
    ASSERT_EQ(index.substr(0, HEADING.size()), HEADING) << index;
    const auto archive_end = index.find('\n', HEADING.size());
    ASSERT_NE(archive_end, std::string::npos) << index;
    EXPECT_NE(index.substr(HEADING.size(), archive_end - HEADING.size()).find(":          0 INDEXED.OKU"),
              std::string::npos)
        << index;
    EXPECT_EQ(index.substr(archive_end + 1), "GOOD.TXT\nDIR\n");
}

// The garble password never shows on the screen nor lands in a file the run writes, whether
// it comes from the command line or from OKU_SW, in messages, listings or the index file.
TEST(Password, IsNeverShownOrWritten) {
    constexpr const char* SECRET = "TopSecretWord";
    TempDir work;
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path,
                                          "archive name=SECRET.OKU\n"
                                          "member name=A.TXT type=text password=TopSecretWord data=\"a\\n\"\n"
                                          "member name=B.BIN password=other data=\"bbbbbbbbbbbbbbbb\"\n",
                                          "SECRET.OKU"));
    const std::vector<std::vector<std::string>> runs = {
        {"x", "-y", "-jv", std::string("-g") + SECRET, "-jiindex.txt", "secret"},
        {"p", std::string("-g") + SECRET, "secret", "a.txt"},
        {"t", std::string("-g") + SECRET, "secret"},
        {"v", std::string("-g") + SECRET, "secret"},
        {"e", "-y", "-jwone.out", "secret"},
    };
    for (const auto& args : runs) {
        ProcessOptions options;
        options.cwd = work.path;
        if (args[0] == "e") options.env["OKU_SW"] = std::string("-g") + SECRET;
        const ProcessResult r = run_oku(args, options);
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(r.out.find(SECRET), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(SECRET), std::string::npos) << r.err;
        for (const auto& e : fs::recursive_directory_iterator(work.path)) {
            if (!e.is_regular_file() || e.path().filename() == "SECRET.OKU") continue;
            EXPECT_EQ(read_file(e.path().string()).find(SECRET), std::string::npos) << e.path();
        }
    }
}

}  // namespace
}  // namespace okutest

namespace okutest {
namespace {

// The append question of a continued file names what it finds: a file with the member's own
// date and time "exists", any other "is not the same date/time".
TEST(AppendQuestion, NamesAFileOfTheSameTimeAsExisting) {
    TempDir work;
    const fs::path volumes = fs::path(OKU_TEST_DIR) / "cli" / "recipes" / "volumes.recipe";
    ASSERT_NO_FATAL_FAILURE(build_archive(work.path, read_file(volumes.string()), "VOLUMES.OKU"));
    write_file(work.file("BIG.DAT"), std::string(1000, 'x'));
    // The member's time, 1995-06-01 12:00:00, in the run's zone (UTC).
    const timespec member_time[2] = {{802008000, 0}, {802008000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, work.file("BIG.DAT").c_str(), member_time, 0), 0);
    ProcessOptions options;
    options.cwd = work.path;
    options.stdin_data = "y\ny\n";
    const ProcessResult r = run_oku({"e", "-v", "-jx1000", "volumes.o01", "big.dat"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("BIG.DAT       exists, Append at position 1000? [YNAQ] Extracting BIG.DAT       at position 1000"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(work.file("BIG.DAT")), std::string(1000, 'x') + pattern_bytes(3000).substr(1000));
}

}  // namespace
}  // namespace okutest
