// Tests of the recipe language and of the oku_writer command: a recipe must build exactly the
// bytes that the same archive built through the library has, errors must name their line, and the
// command must write the files a recipe describes.
#include "writer/pack.hpp"
#include "writer/recipe.hpp"
#include "writer/test_bytes.hpp"
#include "writer/writer.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace okutest {
namespace {

namespace fs = std::filesystem;

// Builds a recipe that is expected to be good.
std::vector<std::string> build_text(std::string_view text, const fs::path& base_dir = ".") {
    // Keeps the error text so a failing parse or build shows it beside the recipe. EXPECT_EQ
    // rather than ASSERT lets the test go on; a failed build then yields an empty vector, which
    // the caller's size checks catch.
    std::string error;
    std::vector<std::string> files = build_recipe(parse_recipe(text, base_dir), error);
    EXPECT_EQ(error, "") << text;
    return files;
}

// A fresh folder for one test, removed at its end.
struct TempDir {
    // Made from the process id and the current test's name, so tests running at the same time get
    // different folders.
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("oku_writer_test_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same name before the folder is made
        // again.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Writes the bytes as they are, in binary mode, so 0 bytes and CR LF reach the file unchanged.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Reads the whole file into one string, in binary mode, so it can be compared byte for byte with
// built volumes.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every key of the recipe language once, and the archive the library builds for it.
const char* const EVERY_KEY_RECIPE = R"(# every header key once
archive name=SET.OKU comment="line1\nline2" date="1996-02-29 10:30:00" host=unix flags=0x40 backup modifier=7 attr=0x8000 secured
lead text=MZ size=3 fill=0x41   # a stub
member name=DOC\A.TXT type=text data="Hi\t\"x\"\\\x41\0" attr=0x21 date=1990-01-02 version=6 min-version=2 host=amiga
member name=dir/sub/ slash-path type=dir host-data=0xBEEF comment=c backup
member name=P.BIN method=3 data=abc compressed-size=9 original-size=100 crc=0x12345678 name-pos=2 dos=0x1234ABCD garbled modifier=0x5A
member name=E.BIN data-size=300 ext=abc ext-size=10 fixed-extra=XY continued=500 next-volume type=label host=3
member name=R first-header-size=29 basic-header-size=2601 header-crc=7 no-name-end no-comment-end type=99 flags=0x08
member name=RAW raw="\x1E\x01"

trailing text=END
)";

// Mirrors each member line of EVERY_KEY_RECIPE field by field. A key the recipe sets but this list
// leaves out, or the other way round, makes the built bytes differ.
std::vector<Header> every_key_members() {
    Header m1;
    m1.name = "DOC\\A.TXT";
    m1.file_type = TYPE_TEXT;
    m1.data = std::string("Hi\t\"x\"\\A\0", 9);
    m1.file_access_mode = 0x21;
    m1.timestamp = dos_timestamp(1990, 1, 2, 0, 0, 0);
    m1.archiver_version = 6;
    m1.min_version = 2;
    m1.host_os = HOST_AMIGA;

    Header m2;
    m2.name = "dir/sub/";
    m2.slash_path = true;
    m2.file_type = TYPE_DIRECTORY;
    m2.host_data = 0xBEEF;
    m2.comment = "c";
    m2.backup = true;

    Header m3;
    m3.name = "P.BIN";
    m3.method = 3;
    m3.data = "abc";
    m3.compressed_size = 9;
    m3.original_size = 100;
    m3.file_crc = 0x12345678;
    m3.entry_name_position = 2;
    m3.timestamp = 0x1234ABCD;
    // garbled without password= only sets the flag. The data is stored as given, so no garble()
    // call appears here.
    m3.garbled = true;
    m3.password_modifier = 0x5A;

    Header m4;
    m4.name = "E.BIN";
    m4.data = pattern_bytes(300);
    // ext=abc and ext-size=10 each add one extended header, in line order. nullopt leaves their
    // check values to be computed.
    m4.extended_headers = {{"abc", std::nullopt}, {pattern_bytes(10), std::nullopt}};
    m4.extra_fixed = "XY";
    m4.extended_position = 500;
    m4.next_volume = true;
    m4.file_type = TYPE_VOLUME_LABEL;
    // The recipe line says host=3, so the numeric form must give the same value as HOST_AMIGA.
    m4.host_os = HOST_AMIGA;

    Header m5;
    m5.name = "R";
    m5.first_header_size = 29;
    m5.basic_header_size = 2601;
    m5.header_crc = 7;
    m5.name_terminator = false;
    m5.comment_terminator = false;
    m5.file_type = 99;
    // The recipe's flags=0x08 must match FLAG_CONTINUED. type=99 has no name and is given as a
    // number.
    m5.flags = FLAG_CONTINUED;

    Header m6;
    m6.name = "RAW";
    m6.raw_basic_header = std::string("\x1E\x01", 2);

    return {m1, m2, m3, m4, m5, m6};
}

Archive every_key_archive() {
    Archive a;
    a.header.name = "SET.OKU";
    a.header.comment = "line1\nline2";
    a.header.timestamp = dos_timestamp(1996, 2, 29, 10, 30, 0);
    a.header.host_os = HOST_UNIX;
    a.header.flags = 0x40;
    a.header.backup = true;
    a.header.secured = true;
    a.header.password_modifier = 7;
    a.header.file_access_mode = 0x8000;
    // lead text=MZ size=3 fill=0x41 appends MZ, then three fill bytes, in the order given.
    a.leading = "MZAAA";

    a.members = every_key_members();
    a.trailing = "END";
    return a;
}

TEST(Recipe, BuildsTheSameBytesAsTheLibrary) {
    const std::vector<std::string> files = build_text(EVERY_KEY_RECIPE);
    ASSERT_EQ(files.size(), 1u);
    // The recipe's bytes must equal those the library builds from the hand-made Archive.
    EXPECT_EQ(files[0], build(every_key_archive()));
    // The lead takes offsets 0 to 4 (MZ plus three fill bytes), so the archive header's frame and
    // its first two bytes start at offset 5.
    EXPECT_EQ(files[0].substr(5, 2), "\x60\xEA");
}

TEST(Recipe, DataAndLeadingBytesFromFilesBesideTheRecipe) {
    TempDir dir;
    fs::create_directories(dir.path / "sub");
    write_file(dir.path / "sub" / "in.bin", std::string("\x00\x01\xFF payload", 11));
    write_file(dir.path / "stub.exe", "MZstub");

    const std::vector<std::string> files =
        build_text("lead file=stub.exe\nmember name=IN.BIN data-file=sub/in.bin\n", dir.path);
    ASSERT_EQ(files.size(), 1u);
    Archive a;
    a.leading = "MZstub";
    a.members.push_back(stored_member("IN.BIN", std::string("\x00\x01\xFF payload", 11)));
    EXPECT_EQ(files[0], build(a));
}

TEST(Recipe, SplitMemberOpensTheFollowingVolumes) {
    const std::string text =
        "member name=A data=1\n"
        "member name=DIR\\BIG data-size=2500 split=1000,1000,500\n"
        "volume\n"
        "volume\n"
        "archive comment=third\n"
        "member name=LAST data=2\n";

    // split_member from the library gives the expected parts. The recipe's split=1000,1000,500
    // must cut the same way, so three volumes are needed.
    Header big = stored_member("DIR\\BIG", pattern_bytes(2500));
    const std::vector<Header> parts = split_member(big, {1000, 1000, 500});
    std::vector<Archive> v(3);
    v[0].members = {stored_member("A", "1"), parts[0]};
    v[1].members = {parts[1]};
    v[2].header.comment = "third";
    // The third part opens the third volume ahead of LAST. The archive comment line after the
    // second volume directive belongs to that volume.
    v[2].members = {parts[2], stored_member("LAST", "2")};

    EXPECT_EQ(build_text(text), build_volumes(v));
    // With manual-volume-flags the recipe must match build_volumes called with false, that is,
    // without next-volume flags set automatically.
    EXPECT_EQ(build_text("manual-volume-flags\n" + text), build_volumes(v, false));

    // The first part of the second volume continues the member at 1000.
    const std::vector<std::string> files = build_text(text);
    ASSERT_EQ(files.size(), 3u);
    // 4 bytes before the basic header, 30 fixed bytes, TEST.OKU with its 0 byte (9), the empty
    // comment's 0 byte (1), then 4 and 2 more bytes: 50 bytes in all.
    const std::size_t m0 = 4 + 30 + 9 + 1 + 4 + 2;  // after the archive header "TEST.OKU"
    // The middle part both continues from volume one and goes on to volume three, so its flags
    // byte carries both bits and nothing else.
    EXPECT_EQ(byte_at(files[1], m0 + 4 + 4), FLAG_NEXT_VOLUME | FLAG_CONTINUED);
    // The four bytes right after the member's 30 fixed bytes hold the continued position. That
    // position counts the original data, so the second part starts at 1000.
    EXPECT_EQ(long_at(files[1], m0 + 4 + 30), 1000u);
}

TEST(Recipe, PackedAndGarbledMembersAreThoseOfTheLibrary) {
    const std::string text_data = "abcabcabcabc, abcabcabc: packed text\r\n";
    const std::string text =
        "member name=T.TXT type=text method=1 pack data=\"abcabcabcabc, abcabcabc: packed text\\r\\n\"\n"
        "member name=F.BIN method=4 pack data-size=3000 password=xyz modifier=7\n"
        "member name=M3.BIN method=3 data-size=500 pack modifier=0xF0 password=\"p w\"\n"
        "member name=S.BIN data=stored password=k\n"
        "member name=O.BIN method=2 pack data=aaaaaaaa original-size=5 crc=0x1234\n"
        "member name=G.BIN method=1 pack data=abc garbled\n";

    Archive a;
    Header t = packed_member("T.TXT", text_data, 1);
    t.file_type = TYPE_TEXT;
    Header f = packed_member("F.BIN", pattern_bytes(3000), 4, {}, "xyz", 7);
    Header m3 = packed_member("M3.BIN", pattern_bytes(500), 3, {}, "p w", 0xF0);
    Header st = packed_member("S.BIN", "stored", 0, {}, "k", 0);
    Header o = packed_member("O.BIN", "aaaaaaaa", 2);
    o.original_size = 5;
    o.file_crc = 0x1234;
    Header g = packed_member("G.BIN", "abc", 1);
    // Mirrors G.BIN's garbled switch, which has no password=.
    g.garbled = true;  // flag only: the data stays as packed
    a.members = {t, f, m3, st, o, g};
    EXPECT_EQ(build_text(text), std::vector<std::string>{build(a)});

    // The stored fields, read back at their offsets.
    Layout layout;
    // The recipe's bytes were just shown equal to build(a), so the layout from the library's build
    // also locates fields in this file.
    const std::string file = build_text(text).at(0);
    build(a, &layout);
    // Member index 1 is F.BIN, the packed, garbled 3000-byte member. Its basic header starts
    // BASIC_HEADER bytes into its frame.
    const std::size_t f_basic = layout.members[1].frame + frame::BASIC_HEADER;
    EXPECT_EQ(byte_at(file, f_basic + basic::METHOD), 4);
    EXPECT_EQ(byte_at(file, f_basic + basic::FLAGS), FLAG_GARBLED);
    EXPECT_EQ(byte_at(file, f_basic + basic::PASSWORD_MODIFIER), 7);
    // original-size and crc describe the unpacked data given on the line, not the stored bytes.
    EXPECT_EQ(long_at(file, f_basic + basic::ORIGINAL_SIZE), 3000u);
    EXPECT_EQ(long_at(file, f_basic + basic::FILE_CRC), crc32(pattern_bytes(3000)));
    EXPECT_EQ(long_at(file, f_basic + basic::COMPRESSED_SIZE), layout.members[1].data_size);
    // Packing happens before garbling: the stored bytes are the packed data garbled with the
    // password and modifier 7.
    EXPECT_EQ(file.substr(layout.members[1].data, layout.members[1].data_size),
              garble(pack(pattern_bytes(3000), 4), "xyz", 7));
}

TEST(Recipe, SplitPackedMemberPacksEachPartAlone) {
    const std::string text =
        "member name=BIG method=1 pack data-size=3000 password=pw modifier=1 split=1000,2000\n"
        "volume\n";
    const std::string original = pattern_bytes(3000);
    // Each part is packed and garbled on its own, from its own slice of the original data.
    Header first = packed_member("BIG", original.substr(0, 1000), 1, {}, "pw", 1);
    first.next_volume = true;
    Header second = packed_member("BIG", original.substr(1000), 1, {}, "pw", 1);
    // The continued position counts original bytes (1000), not the size of the first part once
    // packed.
    second.extended_position = 1000;
    std::vector<Archive> v(2);
    v[0].members = {first};
    v[1].members = {second};
    EXPECT_EQ(build_text(text), build_volumes(v));
}

TEST(Recipe, DamageLandsWhereItsLineSays) {
    // Two members in the damaged volume; the first volume stays clean.
    const std::string base = "member name=ONE data=abcd\nvolume\nmember name=A data=aaaa\nmember name=B data=bbbb\n";
    std::vector<Archive> v(2);
    v[0].members = {stored_member("ONE", "abcd")};
    v[1].members = {stored_member("A", "aaaa"), stored_member("B", "bbbb")};
    std::vector<Layout> layouts;
    // layouts[1] describes the second volume. Every case line is appended after base, so its
    // damage falls on that volume.
    const std::vector<std::string> clean = build_volumes(v, true, &layouts);
    const Layout& l = layouts[1];

    // Each case pairs one damage line with the same change made by the shared helpers to a clean
    // copy. The clean volume 1 must then equal what the recipe builds.
    const struct { std::string line; std::function<void(std::string&)> expect; } cases[] = {
        {"damage flip=0", [](std::string& f) { flip_byte(f, 0, 0xFF); }},
        {"damage flip=3:0x01", [](std::string& f) { flip_byte(f, 3, 0x01); }},
        {"damage set=5:0x44", [](std::string& f) { set_byte(f, 5, 0x44); }},
        {"damage member=2 flip=9:2", [&](std::string& f) { flip_byte(f, l.members[1].frame + 9, 2); }},
        {"damage member=1 data set=0:0x7A", [&](std::string& f) { set_byte(f, l.members[0].data, 0x7A); }},
        {"damage archive flip=2", [&](std::string& f) { flip_byte(f, 2); }},
        {"damage archive header-crc", [&](std::string& f) { damage_header_crc(f, l.archive_header); }},
        {"damage member=2 header-crc", [&](std::string& f) { damage_member_header_crc(f, l, 1); }},
        {"damage end-marker set=2:1", [&](std::string& f) { set_byte(f, *l.end_marker + 2, 1); }},
        {"damage member=2 data truncate=1", [&](std::string& f) { truncate_to(f, l.members[1].data + 1); }},
        {"damage truncate=10", [](std::string& f) { truncate_to(f, 10); }},
    };
    // The first volume is copied unchanged each time, so any damage that spills into it fails the
    // comparison.
    for (const auto& c : cases) {
        std::vector<std::string> expected = clean;
        c.expect(expected[1]);
        EXPECT_EQ(build_text(base + c.line + "\n"), expected) << c.line;
    }

    // Damage lines apply in order, and to their own volume only.
    std::vector<std::string> expected = clean;
    // The damage line before base applies to volume 0. The two lines after base both flip byte 0
    // of volume 1: 0x01 XOR 0x02 gives 0x03.
    flip_byte(expected[0], 0, 0x01);
    flip_byte(expected[1], 0, 0x03);
    EXPECT_EQ(build_text("damage flip=0:1\n" + base + "damage flip=0:1\ndamage flip=0:2\n"), expected);
}

TEST(Recipe, ErrorsNameTheirLine) {
    const struct { std::string text; std::string error; } cases[] = {
        {"bogus", "line 1: unknown directive bogus"},
        {"member\nmember nme=x", "line 2: unknown key nme"},
        {"member=3", "line 1: directive expected"},
        {"=x", "line 1: token without a name"},
        {"member version=256", "line 1: version: 256 is above 255"},
        {"member attr=0x10000", "line 1: attr: 0x10000 is above 65535"},
        {"member dos=0x100000000", "line 1: dos: 0x100000000 is above 4294967295"},
        {"member method=x", "line 1: method: not a number: x"},
        {"member crc=99999999999999999999999", "line 1: crc: number too large"},
        {"member type=folder", "line 1: type: not a number: folder"},
        {"\n# comment\nmember name=\"abc", "line 3: name: unterminated quoted value"},
        {"member name=\"a\\q\"", "line 1: name: unknown escape \\q"},
        {"member name=\"\\x4\"", "line 1: name: \\x needs two hexadecimal digits"},
        {"archive name=\"a\"b", "line 1: name: blank expected after a quoted value"},
        {"member date=\"1979-12-31 00:00:00\"", "line 1: date: expected"},
        {"member date=\"1995-13-01 00:00:00\"", "line 1: date: expected"},
        {"member date=1995-06-01T12:00", "line 1: date: expected"},
        {"member backup=1", "line 1: backup takes no value"},
        {"member name", "line 1: name needs a value"},
        {"member ext-size=0", "line 1: ext-size: 1 to 65535 bytes"},
        {"member ext=\"\"", "line 1: ext: 1 to 65535 bytes"},
        {"member data-file=missing.bin", "line 1: cannot read"},
        {"member data=abc split=1,1", "line 1: split sizes add up to 2, the data has 3 bytes"},
        {"member data=abc split=3", "line 1: split needs at least two sizes"},
        {"member data=abc split=1,x", "line 1: split: not a number: x"},
        {"member data=ab split=1,1 crc=1", "line 1: split computes sizes and CRC per part"},
        {"member data=ab split=1,1\nmember data=cd split=1,1", "line 2: an earlier split member"},
        {"member data=abc split=1,1,1\nvolume", "line 1: split needs 1 more volume(s)"},
        {"archive split=1,1", "line 1: unknown key split"},
        {"member pack data=x", "line 1: pack needs method=1, 2, 3 or 4"},
        {"member pack method=5 data=x", "line 1: pack needs method=1, 2, 3 or 4"},
        {"member pack=1 method=1", "line 1: pack takes no value"},
        {"member password=\"\"", "line 1: password: 1 or more characters"},
        {"member password=\"a\\0\"", "line 1: password: 1 or more characters"},
        {"member password", "line 1: password needs a value"},
        {"archive pack", "line 1: unknown key pack"},
        {"archive password=x", "line 1: unknown key password"},
        {"lead", "line 1: lead needs text=, file= or size="},
        {"trailing colour=red", "line 1: unknown key colour"},
        {"lead size=4 fill=256", "line 1: fill: 256 is above 255"},
        {"volume 2", "line 1: volume takes no arguments"},
        {"no-end-marker now", "line 1: no-end-marker takes no arguments"},
        {"damage member=1", "line 1: damage needs flip=, set=, truncate= or header-crc"},
        {"damage flip=1 set=2:3", "line 1: damage takes one action per line"},
        {"damage header-crc", "line 1: header-crc needs archive or member=K"},
        {"damage data flip=0", "line 1: data needs member=K"},
        {"damage member=0 flip=1", "line 1: member: members count from 1"},
        {"damage set=4", "line 1: set: expected OFFSET:VALUE"},
        {"damage flip=1:0x100", "line 1: flip: 0x100 is above 255"},
        {"damage where=1 flip=1", "line 1: unknown damage key where"},
        // Found only when the volume is built.
        {"member data=abc\ndamage member=2 flip=0", "line 2: no member 2 in this volume (it has 1)"},
        {"member data=abc\n\ndamage member=1 data flip=7", "line 3: offset"},
        {"no-end-marker\ndamage end-marker flip=0", "line 2: this volume has no end marker"},
        {"damage truncate=100000", "line 1: cannot truncate"},
        {"volume\ndamage flip=1\ndamage truncate=1\ndamage flip=1", "line 4: offset 1 is outside the 1 bytes"},
    };
    // Only the message's start is checked, so errors such as "cannot read" may carry more text
    // after it. Every bad recipe must also yield no files.
    for (const auto& c : cases) {
        std::string error;
        const std::vector<std::string> files = build_recipe(parse_recipe(c.text, "."), error);
        EXPECT_TRUE(files.empty()) << c.text;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
    }
}

// The file is read from the source tree next to this test's __FILE__, so the test needs that tree
// present at run time.
TEST(Recipe, ExampleInTheHeaderBuilds) {
    // The example recipe of recipe.hpp, taken from the comment lines after "// Example".
    std::ifstream in(fs::path(__FILE__).parent_path() / "recipe.hpp");
    std::string line, text;
    bool in_example = false;
    while (std::getline(in, line)) {
        // Takes the "//   " lines after "// Example" without their first five characters. It stops
        // at the first line of any other form.
        if (line.rfind("// Example", 0) == 0) in_example = true;
        else if (in_example && line.rfind("//   ", 0) == 0) text += line.substr(5) + "\n";
        else if (in_example) break;
    }
    ASSERT_FALSE(text.empty());
    const std::vector<std::string> files = build_text(text);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].substr(0, 2), "MZ");
    // The lead is MZ plus 98 fill bytes, so the archive header's frame begins at offset 100.
    EXPECT_EQ(files[0].substr(100, 2), "\x60\xEA");
    // The first of two volumes gets only the next-volume flag by default; it continues nothing.
    EXPECT_EQ(byte_at(files[0], 100 + 4 + 4), FLAG_NEXT_VOLUME);
}

TEST(Recipe, DosDates) {
    // In the DOS layout the date is the high half: (1995-1980)<<9 | 6<<5 | 1 = 0x1EC1. The time is
    // the low half: 12<<11 = 0x6000.
    EXPECT_EQ(parse_dos_date("1995-06-01 12:00:00"), 0x1EC16000u);
    // The first day DOS can hold: year 0, month 1<<5, day 1 gives 0x0021, with zero time.
    EXPECT_EQ(parse_dos_date("1980-01-01"), 0x00210000u);
    // 2107 is 1980 + 127, the largest year the 7-bit field holds. Seconds are stored halved, so 59
    // becomes 29.
    EXPECT_EQ(parse_dos_date("2107-12-31 23:59:59"), 0xFF9FBF7Du);
    // The empty text, missing seconds, trailing text, slashes, a year past 2107 and day 32 must
    // all give nothing.
    for (const char* bad : {"", "1995-06-01 12:00", "1995-06-01 12:00:00x", "1995/06/01", "2108-01-01", "1995-06-32"})
        EXPECT_FALSE(parse_dos_date(bad)) << bad;
}

// The oku_writer binary is built beside this test binary.
fs::path writer_binary() { return fs::read_symlink("/proc/self/exe").parent_path() / "oku_writer"; }

int run(const std::string& command) {
    // std::system returns a wait status. A child killed rather than exited maps to -1, so no
    // expected code can match it.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriterCommand, BuildsVolumesFromAFileOrStandardInputAndReportsErrors) {
    TempDir dir;
    const fs::path bin = writer_binary();
    ASSERT_TRUE(fs::exists(bin)) << bin;

    const std::string recipe =
        "archive comment=\"made by the test\"\n"
        "member name=IN.BIN data-file=in.bin\n"
        "member name=BIG data-size=100 split=60,40\n"
        "volume\n";
    write_file(dir.path / "in.bin", "file data");
    write_file(dir.path / "set.rcp", recipe);
    // The expected files come from building the same recipe in-process with dir.path as base, so
    // in.bin is found.
    const std::vector<std::string> expected = build_text(recipe, dir.path);
    ASSERT_EQ(expected.size(), 2u);

    const std::string q = "\"";
    EXPECT_EQ(run(q + bin.string() + q + " " + q + (dir.path / "set.rcp").string() + q + " " + q +
                  (dir.path / "OUT.OKU").string() + q),
              0);
    EXPECT_EQ(read_file(dir.path / "OUT.OKU"), expected[0]);
    EXPECT_EQ(read_file(dir.path / "OUT.O01"), expected[1]);
    // 0x38 is 56: 30 fixed bytes, TEST.OKU with its 0 byte (9), and "made by the test" with its 0
    // byte (17). The size is little-endian.
    EXPECT_EQ(read_file(dir.path / "OUT.OKU").substr(0, 4), std::string("\x60\xEA\x38\x00", 4))
        << "basic header of 30 + 9 + 17 bytes";

    // From standard input, data files are found in the current folder.
    EXPECT_EQ(run("cd " + q + dir.path.string() + q + " && " + q + bin.string() + q + " - S.001 < set.rcp"), 0);
    EXPECT_EQ(read_file(dir.path / "S.001"), expected[0]);
    // The second volume's name follows from the output name: S.001 is followed by S.002, as
    // OUT.OKU was followed by OUT.O01.
    EXPECT_EQ(read_file(dir.path / "S.002"), expected[1]);

    write_file(dir.path / "bad.rcp", "member name=A\nmember version=300\n");
    EXPECT_EQ(run(q + bin.string() + q + " " + q + (dir.path / "bad.rcp").string() + q + " " + q +
                  (dir.path / "BAD.OKU").string() + q + " 2> " + q + (dir.path / "err.txt").string() + q),
              1);
    EXPECT_NE(read_file(dir.path / "err.txt").find("line 2: version: 300 is above 255"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / "BAD.OKU"));

    EXPECT_EQ(run(q + bin.string() + q + " --dos-time \"1995-06-01 12:00:00\" > " + q +
                  (dir.path / "time.txt").string() + q),
              0);
    // --dos-time prints the timestamp in 0x hexadecimal followed by a newline, matching the
    // DosDates case.
    EXPECT_EQ(read_file(dir.path / "time.txt"), "0x1EC16000\n");
    // A single argument that is neither a recipe and an output nor an option must exit with 1.
    EXPECT_EQ(run(q + bin.string() + q + " only-one-argument 2> /dev/null"), 1);
}

}  // namespace
}  // namespace okutest
