// The platform layer: DOS paths on Linux, buffered streams, sharing, the directory search,
// attributes and file times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.hpp"
#include "platform/file.hpp"
#include "platform/fs.hpp"
#include "platform/output.hpp"
#include "platform/paths.hpp"
#include "support/harness.hpp"

namespace okutest {
namespace {

using namespace oku::platform;

std::string dos(std::string path) {
    for (char& ch : path)
        if (ch == '/') ch = '\\';
    return path;
}

TEST(Paths, DriveLettersAndSeparators) {
    // Paths that exist nowhere keep their spelling.
    EXPECT_EQ(host_path("C:\\NO-SUCH-DIR\\A.TXT"), "/NO-SUCH-DIR/A.TXT");
    EXPECT_EQ(host_path("C:NO-SUCH.TXT"), "NO-SUCH.TXT");
    EXPECT_EQ(host_path("C:"), ".");
    EXPECT_EQ(host_path(""), "");
    EXPECT_EQ(host_path("\\"), "/");
    EXPECT_EQ(host_path("NO-SUCH\\SUB\\"), "NO-SUCH/SUB/");
    EXPECT_EQ(host_path("NO-SUCH//SUB"), "NO-SUCH/SUB");
}

TEST(Paths, ExistingComponentsAreFoundWhateverTheirCase) {
    TempDir d;
    ::mkdir(d.file("Out").c_str(), 0755);
    ::mkdir(d.file("Out/sub").c_str(), 0755);
    write_file(d.file("Out/sub/backup.oku"), "x");
    write_file(d.file("Out/Same.txt"), "1");
    write_file(d.file("Out/same.TXT"), "2");
    EXPECT_EQ(host_path(dos(d.path) + "\\OUT\\SUB\\BACKUP.OKU"), d.file("Out/sub/backup.oku"));
    EXPECT_EQ(host_path(dos(d.path) + "\\OUT\\"), d.file("Out/"));
    // Two spellings: the first in byte order, whatever the directory's order.
    EXPECT_EQ(host_path(dos(d.path) + "\\OUT\\SAME.TXT"), d.file("Out/Same.txt"));
    EXPECT_EQ(host_path(dos(d.path) + "\\out\\same.TXT"), d.file("Out/same.TXT"));
    // Below a missing component the rest keeps its spelling.
    EXPECT_EQ(host_path(dos(d.path) + "\\OUT\\NEW\\SUB"), d.file("Out/NEW/SUB"));
}

// What a lookup read of a directory is not trusted once the directory changed: a name made
// from outside is found at the next lookup, and so are the program's own directories and
// deletions.
TEST(Paths, ChangesAfterALookupAreSeen) {
    TempDir d;
    ::mkdir(d.file("dir").c_str(), 0755);
    const std::string dir = dos(d.path) + "\\DIR\\";
    EXPECT_EQ(host_path(dir + "LATE.TXT"), d.file("dir/LATE.TXT"));
    write_file(d.file("dir/late.txt"), "x");
    EXPECT_EQ(host_path(dir + "LATE.TXT"), d.file("dir/late.txt"));
    ASSERT_TRUE(make_directory(dir + "New"));
    EXPECT_EQ(host_path(dir + "NEW\\"), d.file("dir/New/"));
    ASSERT_TRUE(delete_file(dir + "LATE.TXT"));
    EXPECT_EQ(host_path(dir + "LATE.TXT"), d.file("dir/LATE.TXT"));
    write_file(d.file("dir/Late.Txt"), "y");
    EXPECT_EQ(host_path(dir + "LATE.TXT"), d.file("dir/Late.Txt"));
}

// What the lookup knows of a directory holds for one code page: a run in another page reads the
// directory again, with that page's case map.
TEST(Paths, LookupFollowsTheCodePage) {
    TempDir d;
    ::mkdir(d.file("dir").c_str(), 0755);
    write_file(d.file("dir/\u0436.TXT"), "x");  // Cyrillic small zhe, as a member of 866 is extracted
    const std::string capital = dos(d.path) + "\\DIR\\\u0416.TXT";
    ASSERT_TRUE(select_code_page(437));  // 437 has no Cyrillic: the capital is another name
    EXPECT_EQ(host_path(capital), d.file("dir/\u0416.TXT"));
    ASSERT_TRUE(select_code_page(866));
    EXPECT_EQ(host_path(capital), d.file("dir/\u0436.TXT"));
    ASSERT_TRUE(select_code_page(437));
    EXPECT_EQ(host_path(capital), d.file("dir/\u0416.TXT"));
}

TEST(Files, ModesSharingAndTextLines) {
    TempDir d;
    const std::string path = dos(d.file("F.TXT"));
    File w;
    ASSERT_TRUE(open_file(w, path, "w"));
    EXPECT_TRUE(write_text(w, "one\r\ntwo\nthree"));
    // While it is open for writing, others may not write it, and it counts as in use.
    File other;
    EXPECT_FALSE(open_file(other, path, "wb"));
    EXPECT_FALSE(open_file(other, path, "r+"));
    EXPECT_TRUE(file_in_use(path));
    File reader;
    EXPECT_TRUE(open_file(reader, path, "rb"));  // reading is allowed
    ASSERT_TRUE(close_file(w));
    EXPECT_FALSE(file_in_use(path));

    File r;
    ASSERT_TRUE(open_file(r, path, "r"));
    std::string line;
    ASSERT_TRUE(read_line(r, line, 511));
    EXPECT_EQ(line, "one");           // text mode drops the CR of a CR LF
    ASSERT_TRUE(read_line(r, line, 2));
    EXPECT_EQ(line, "tw");            // a longer line is read as several
    ASSERT_TRUE(read_line(r, line, 511));
    EXPECT_EQ(line, "o");
    ASSERT_TRUE(read_line(r, line, 511));
    EXPECT_EQ(line, "three");
    EXPECT_FALSE(read_line(r, line, 511));

    EXPECT_FALSE(open_file(r, dos(d.file("MISSING")), "r"));
    EXPECT_FALSE(open_file(r, path, "x"));
    EXPECT_FALSE(open_file(r, dos(d.path), "rb"));  // a directory is no file
}

TEST(Files, ReadsWritesAndSeeksThroughOneBuffer) {
    TempDir d;
    const std::string path = dos(d.file("B.BIN"));
    std::string content;
    for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i * 7));
    write_file(d.file("B.BIN"), content);

    File f;
    ASSERT_TRUE(open_file(f, path, "rb+"));
    set_buffer_size(f, 64);
    std::string got(100, '\0');
    EXPECT_EQ(read_bytes(f, got.data(), 100), 100u);
    EXPECT_EQ(got, content.substr(0, 100));
    EXPECT_EQ(read_byte(f), static_cast<uint8_t>(content[100]));
    // Back inside the buffer, and far away.
    ASSERT_TRUE(seek_file(f, 90));
    EXPECT_EQ(read_byte(f), static_cast<uint8_t>(content[90]));
    ASSERT_TRUE(seek_file(f, 9000));
    got.assign(2000, '\0');
    EXPECT_EQ(read_bytes(f, got.data(), 2000), 1000u);  // short at the end of the file
    EXPECT_EQ(got.substr(0, 1000), content.substr(9000));
    EXPECT_EQ(read_byte(f), -1);
    // A write after reads lands at the logical position.
    ASSERT_TRUE(seek_file(f, 5));
    EXPECT_EQ(read_byte(f), static_cast<uint8_t>(content[5]));
    ASSERT_TRUE(write_text(f, "XYZ"));
    EXPECT_EQ(tell_file(f), 9);
    EXPECT_EQ(read_byte(f), static_cast<uint8_t>(content[9]));
    ASSERT_TRUE(close_file(f));
    content.replace(6, 3, "XYZ");
    EXPECT_EQ(read_file(d.file("B.BIN")), content);

    // Seeking past the end is allowed; the next read meets the end.
    File g;
    ASSERT_TRUE(open_file(g, path, "rb"));
    ASSERT_TRUE(seek_file(g, 1LL << 40));
    EXPECT_EQ(read_byte(g), -1);
    EXPECT_EQ(file_length(g), 10000);
}

TEST(Files, AppendAndTruncate) {
    TempDir d;
    const std::string path = dos(d.file("LOG"));
    for (const char* text : {"first\n", "second\n"}) {
        File f;
        ASSERT_TRUE(open_file(f, path, "a"));
        ASSERT_TRUE(write_text(f, text));
        ASSERT_TRUE(close_file(f));
    }
    EXPECT_EQ(read_file(d.file("LOG")), "first\nsecond\n");
    File f;
    ASSERT_TRUE(open_file(f, path, "wb"));
    ASSERT_TRUE(close_file(f));
    EXPECT_EQ(read_file(d.file("LOG")), "");
}

TEST(Files, OutputNeverThroughALink) {
    TempDir d;
    write_file(d.file("target"), "kept");
    ::symlink("target", d.file("LINK").c_str());
    ::symlink("made", d.file("DANGLING").c_str());
    write_file(d.file("OLD"), "old content");
    ::mkdir(d.file("DIR").c_str(), 0755);
    ASSERT_EQ(::mkfifo(d.file("FIFO").c_str(), 0600), 0);

    struct Case {
        const char* name;
        const char* mode;
        bool allow_special;
        OutputStatus result;
    } cases[] = {
        {.name = "NEW", .mode = "w", .allow_special = false, .result = OutputStatus::Opened},
        {.name = "OLD", .mode = "w", .allow_special = false, .result = OutputStatus::Opened},
        {.name = "LINK", .mode = "w", .allow_special = true, .result = OutputStatus::Link},
        {.name = "LINK", .mode = "a", .allow_special = true, .result = OutputStatus::Link},
        {.name = "LINK", .mode = "rb+", .allow_special = true, .result = OutputStatus::Link},
        {.name = "DANGLING", .mode = "wb", .allow_special = true, .result = OutputStatus::Link},
        {.name = "DIR", .mode = "w", .allow_special = true, .result = OutputStatus::Failed},
        {.name = "NO-DIR/NEW", .mode = "w", .allow_special = true, .result = OutputStatus::Failed},
        {.name = "MISSING", .mode = "r+", .allow_special = true, .result = OutputStatus::Failed},    // an update needs the file
        {.name = "FIFO", .mode = "w", .allow_special = false, .result = OutputStatus::Failed},       // refused without waiting for a reader
        {.name = "OLD", .mode = "r", .allow_special = true, .result = OutputStatus::Failed},         // writing modes only
    };
    for (const Case& c : cases) {
        File f;
        EXPECT_EQ(open_output(f, dos(d.file(c.name)), c.mode, c.allow_special ? OutputKind::Special : OutputKind::Regular), c.result) << c.name << " " << c.mode;
        EXPECT_EQ(is_open(f), c.result == OutputStatus::Opened) << c.name;
    }
    EXPECT_EQ(read_file(d.file("target")), "kept");
    EXPECT_FALSE(exists(d.file("made")));
    EXPECT_EQ(read_file(d.file("OLD")), "");  // "w" cuts a regular file

    // Appending keeps what is there; a device is written only when allowed, and never cut.
    File f;
    ASSERT_EQ(open_output(f, dos(d.file("OLD")), "a", OutputKind::Regular), OutputStatus::Opened);
    ASSERT_TRUE(write_text(f, "one"));
    ASSERT_TRUE(close_file(f));
    ASSERT_EQ(open_output(f, dos(d.file("OLD")), "a", OutputKind::Regular), OutputStatus::Opened);
    ASSERT_TRUE(write_text(f, "two"));
    ASSERT_TRUE(close_file(f));
    EXPECT_EQ(read_file(d.file("OLD")), "onetwo");
    EXPECT_EQ(open_output(f, "/dev/null", "w", OutputKind::Regular), OutputStatus::Failed);
    EXPECT_EQ(open_output(f, "/dev/null", "w", OutputKind::Special), OutputStatus::Opened);
    close_file(f);

    // A FIFO that has its reader is written when allowed.
    const int reader = ::open(d.file("FIFO").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(open_output(f, dos(d.file("FIFO")), "w", OutputKind::Special), OutputStatus::Opened);
    ASSERT_TRUE(write_text(f, "through"));
    ASSERT_TRUE(close_file(f));
    char buf[16] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
    ::close(reader);
}

TEST(Directory, SearchAttributesAndOrder) {
    TempDir d;
    for (const char* f : {"b.oku", "A.OKU", ".hidden.oku", "c.txt", "two.dots.oku"}) write_file(d.file(f), "x");
    ::mkdir(d.file("sub.oku").c_str(), 0755);
    const auto names = [](const std::vector<FindEntry>& found) {
        std::vector<std::string> n;
        for (const auto& e : found) n.push_back(e.name);
        return n;
    };
    const std::string pattern = dos(d.path) + "\\*.OKU";
    EXPECT_EQ(names(find_files(pattern, 0)), (std::vector<std::string>{"A.OKU", "b.oku", "two.dots.oku"}));
    EXPECT_EQ(names(find_files(pattern, DOS_HIDDEN | DOS_SYSTEM | DOS_READ_ONLY)),
              (std::vector<std::string>{".hidden.oku", "A.OKU", "b.oku", "two.dots.oku"}));
    const auto with_dirs = find_files(pattern, DOS_DIRECTORY);
    EXPECT_EQ(names(with_dirs), (std::vector<std::string>{"A.OKU", "b.oku", "sub.oku", "two.dots.oku"}));
    EXPECT_EQ(with_dirs[2].attributes & DOS_DIRECTORY, DOS_DIRECTORY);
    EXPECT_TRUE(find_files(dos(d.path) + "\\NOPE\\*.*", DOS_DIRECTORY).empty());
}

TEST(Directory, LinksComeAsTheirTargetsMarked) {
    TempDir d;
    ::mkdir(d.file("real").c_str(), 0755);
    write_file(d.file("file.oku"), "x");
    ::symlink("real", d.file("link").c_str());
    ::symlink("file.oku", d.file("linked.oku").c_str());
    ::symlink("nowhere", d.file("dangling").c_str());
    auto found = find_files(dos(d.path) + "\\*.*", DOS_DIRECTORY);
    std::erase_if(found, [](const FindEntry& e) { return e.name == "." || e.name == ".."; });
    std::vector<std::string> names;
    for (const auto& e : found) names.push_back(e.name + (e.symbolic_link ? "@" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"file.oku", "link@", "linked.oku@", "real"}));
    // A link and its target are one file.
    EXPECT_EQ(found[1].identity, found[3].identity);
    EXPECT_EQ(found[2].identity, found[0].identity);
    EXPECT_NE(found[0].identity, found[3].identity);
    EXPECT_EQ(file_identity(dos(d.file("REAL"))), found[3].identity);
    EXPECT_FALSE(file_identity(dos(d.file("DANGLING"))).has_value());
}

TEST(Attributes, ReadOnlyDirectoryAndTimes) {
    TempDir d;
    write_file(d.file("f.txt"), "x");
    const std::string path = dos(d.file("F.TXT"));
    EXPECT_EQ(get_attributes(path), DOS_ARCHIVE);
    EXPECT_EQ(get_attributes(dos(d.path)), DOS_DIRECTORY);
    EXPECT_FALSE(get_attributes(dos(d.file("NONE"))).has_value());
    const uint32_t stamp = (14u << 25) | (7u << 21) | (4u << 16) | (13u << 11) | (30u << 5) | 5u;  // 1994-07-04 13:30:10
    File f;
    ASSERT_TRUE(open_file(f, path, "rb+"));
    ASSERT_TRUE(set_file_attributes(f, DOS_READ_ONLY | DOS_HIDDEN | DOS_ARCHIVE));
    EXPECT_EQ(get_attributes(path), DOS_ARCHIVE | DOS_READ_ONLY);
    ASSERT_TRUE(set_file_attributes(f, DOS_ARCHIVE));
    EXPECT_EQ(get_attributes(path), DOS_ARCHIVE);
    ASSERT_TRUE(set_file_timestamp(f, stamp));
    close_file(f);
    EXPECT_EQ(get_file_timestamp(path), stamp);

    ASSERT_TRUE(make_directory(dos(d.file("NEW"))));
    EXPECT_FALSE(make_directory(dos(d.file("NEW"))));
    EXPECT_TRUE(delete_file(path));
    EXPECT_FALSE(delete_file(path));
    EXPECT_TRUE(free_space(dos(d.file("NOT\\YET\\MADE"))).has_value());  // measured where it would be
}

}  // namespace
}  // namespace okutest
