// Member names in the archive's code page, run by the real program: files created with UTF-8
// names, the choice of the code page (--codepage, OKU_CODEPAGE), names shown on a terminal in its
// locale's character set (UTF-8 or another codeset) and to a pipe as stored, matching in the code
// page, and the files the program writes keeping the archive's bytes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.hpp"
#include "support/harness.hpp"
#include "support/iconv.hpp"
#include "support/pty.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

std::string archive_of(const std::vector<std::string>& names, const std::string& comment = "") {
    Archive a;
    a.header.comment = comment;
    for (const std::string& name : names) {
        Header m = stored_member(name, "data of " + name);
        m.comment = comment;
        a.members.push_back(m);
    }
    return build(a);
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
    return names;
}

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool is_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Byte 128 + 16 k to 128 + 16 k + 15 in the name of member k.
std::vector<std::string> every_high_byte_names() {
    std::vector<std::string> names;
    for (int k = 0; k < 8; ++k) {
        std::string name;
        for (int b = 128 + 16 * k; b < 128 + 16 * (k + 1); ++b) name += static_cast<char>(b);
        names.push_back(name + ".TXT");
    }
    return names;
}

TEST(CodePageFiles, EveryByteOf437BecomesItsCharacterInUtf8) {
    TempDir d;
    const std::vector<std::string> names = every_high_byte_names();
    write_file(d.file("HIGH.OKU"), archive_of(names));
    ProcessOptions o;
    o.cwd = d.path;
    const ProcessResult r = run_oku({"e", "HIGH"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::set<std::string> expected = {"HIGH.OKU"};
    for (const std::string& name : names) {
        const std::string utf8 = iconv_to_utf8("CP437", name);
        expected.insert(utf8);
        EXPECT_EQ(read_file(d.file(utf8)), "data of " + name);
    }
    EXPECT_EQ(entries(d.path), expected);
    for (const std::string& name : entries(d.path)) EXPECT_TRUE(oku::platform::is_valid_utf8(name)) << name;
    // Hand-checked: 0x81 is ü, 0xE1 is ß.
    EXPECT_NE(iconv_to_utf8("CP437", names[0]).find("\u00FC"), std::string::npos);
    EXPECT_NE(iconv_to_utf8("CP437", names[6]).find("\u00DF"), std::string::npos);
}

struct NameCase {
    const char* name;
    std::vector<std::string> args;             // "ARC" is the archive
    std::map<std::string, std::string> env;
    std::string member;
    std::string file;                          // the file made, UTF-8
    std::string directory;                     // a directory it lies in, or ""
    std::optional<uint16_t> name_position;     // when the header's differs from the writer's
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CodePageNames : public testing::TestWithParam<NameCase> {};

TEST_P(CodePageNames, BecomeUtf8Files) {
    const NameCase& c = GetParam();
    TempDir d;
    Archive a;
    Header m = stored_member(c.member, "data of " + c.member);
    m.entry_name_position = c.name_position;
    a.members.push_back(m);
    write_file(d.file("ARC.OKU"), build(a));
    ProcessOptions o;
    o.cwd = d.path;
    o.env = c.env;
    const ProcessResult r = run_oku(c.args, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(is_regular(d.file(c.file))) << c.file << "\n" << r.out;
    EXPECT_EQ(read_file(d.file(c.file)), "data of " + c.member);
    if (!c.directory.empty()) {
        EXPECT_TRUE(is_dir(d.file(c.directory)));
    }
    for (const std::string& name : entries(d.path)) EXPECT_TRUE(oku::platform::is_valid_utf8(name)) << name;
}

const NameCase NAME_CASES[] = {
    {.name = "Cyrillic866ByOption", .args = {"--codepage=866", "e", "ARC"}, .env = {}, .member = "\x94\x80\x89\x8B.TXT",
     .file = "\u0424\u0410\u0419\u041B.TXT", .directory = "", .name_position = std::nullopt},
    {.name = "Cyrillic866ByVariable", .args = {"e", "ARC"}, .env = {{"OKU_CODEPAGE", "866"}},
     .member = "\x94\x80\x89\x8B.TXT", .file = "\u0424\u0410\u0419\u041B.TXT", .directory = "",
     .name_position = std::nullopt},
    {.name = "OptionOverridesVariable", .args = {"e", "ARC", "--codepage=866"}, .env = {{"OKU_CODEPAGE", "437"}},
     .member = "\x94\x80\x89\x8B.TXT", .file = "\u0424\u0410\u0419\u041B.TXT", .directory = "",
     .name_position = std::nullopt},
    {.name = "Default437", .args = {"e", "ARC"}, .env = {}, .member = "\x94\x80\x89\x8B.TXT",
     .file = "\u00F6\u00C7\u00EB\u00EF.TXT", .directory = "", .name_position = std::nullopt},
    {.name = "Latin850", .args = {"--codepage=850", "e", "ARC"}, .env = {}, .member = "\x90T\x90.TXT",
     .file = "\u00C9T\u00C9.TXT", .directory = "", .name_position = std::nullopt},
    {.name = "Latin852", .args = {"--codepage=852", "e", "ARC"}, .env = {}, .member = "\x9D\xA5\x8E.TXT",
     .file = "\u0141\u0105\u00C4.TXT", .directory = "", .name_position = std::nullopt},
    // An archiver on a Shift-JIS system puts the name part after the last separator; one that
    // took the trail byte 0x5C for a separator (the writer's own position, 2) put it inside the
    // character, and the name part begins at the last separator that is one.
    {.name = "ShiftJisTrailBackslashIsOneFile", .args = {"--codepage=932", "x", "ARC"}, .env = {},
     .member = "\x95\x5C.TXT", .file = "\u8868.TXT", .directory = "", .name_position = 0},
    {.name = "ShiftJisTrailBackslashWithoutPaths", .args = {"--codepage=932", "e", "ARC"}, .env = {},
     .member = "\x95\x5C.TXT", .file = "\u8868.TXT", .directory = "", .name_position = 0},
    {.name = "ShiftJisNamePartInsideACharacter", .args = {"--codepage=932", "e", "ARC"}, .env = {},
     .member = "\x95\x5C.TXT", .file = "\u8868.TXT", .directory = "", .name_position = std::nullopt},
    {.name = "ShiftJisNamePartInsideACharacterBelowADirectory", .args = {"--codepage=932", "e", "ARC"}, .env = {},
     .member = "D\\\x95\x5C.TXT", .file = "\u8868.TXT", .directory = "", .name_position = std::nullopt},
    {.name = "ShiftJisDirectoryEndingInTrailBackslash", .args = {"--codepage=932", "x", "-y", "ARC"}, .env = {},
     .member = "D\\\x95\x5C\\A.TXT", .file = "D/\u8868/A.TXT", .directory = "D/\u8868", .name_position = 5},
    {.name = "ShiftJisLoneLeadByte", .args = {"--codepage=932", "e", "ARC"}, .env = {}, .member = "A\x95",
     .file = "A%95", .directory = "", .name_position = std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, CodePageNames, testing::ValuesIn(NAME_CASES),
                         [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST(CodePageChoice, UnknownCodePageIsAnError) {
    TempDir d;
    write_file(d.file("ARC.OKU"), archive_of({"A.TXT"}));
    ProcessOptions o;
    o.cwd = d.path;
    for (const auto& [args, env] : std::vector<std::pair<std::vector<std::string>, std::map<std::string, std::string>>>{
             {{"--codepage=1252", "e", "ARC"}, {}},
             {{"--codepage", "e", "ARC"}, {}},
             {{"e", "ARC"}, {{"OKU_CODEPAGE", "utf8"}}}}) {
        o.env = env;
        const ProcessResult r = run_oku(args, o);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_NE((r.out + r.err).find("Unknown code page: "), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(exists(d.file("A.TXT")));
    }
}

// Names and a comment with letters beyond ASCII and bytes from 0x80 to 0x9F, which 437 reads as
// letters and a terminal of 8-bit controls as controls (0x90 DCS, 0x9B CSI, 0x9D OSC, 0x9E, 0x9F):
// u-umlaut, box drawing, e-acute E-acute y-umlaut, and cent pound yen peseta f-hook.
const std::vector<std::string> TERMINAL_NAMES = {"\x81" "BER.TXT", "\xC9\xCD\xBB.TXT", "\x82\x90\x98.TXT",
                                                 "\x9B\x9C\x9D\x9E\x9F.TXT"};
const std::string TERMINAL_COMMENT = "Gr\x81\xE1" "e \x9B\x9F\n";
// Not installed here: its codeset is taken from its name.
const std::string LATIN1 = "en_US.ISO-8859-1";

struct TerminalCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::vector<std::string> shown;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

bool holds_c1_byte(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F; });
}

class CodePageTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(CodePageTerminal, ShowsNames) {
    const TerminalCase& c = GetParam();
    TempDir d;
    write_file(d.file("ARC.OKU"), archive_of(TERMINAL_NAMES, TERMINAL_COMMENT));
    PtyProcess p(c.args, PtyOptions{d.path, c.env});
    const PtyResult r = p.finish();
    EXPECT_EQ(r.exit_code, 0) << r.output;
    for (const std::string& text : c.shown) EXPECT_NE(r.output.find(text), std::string::npos) << text << " in\n" << r.output;
    // Only UTF-8 has bytes from 0x80 to 0x9F, inside its characters.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (locale.empty() && c.env.count(variable) != 0) locale = c.env.at(variable);
    if (locale.find("UTF-8") == std::string::npos) {
        EXPECT_FALSE(holds_c1_byte(r.output)) << r.output;
    }
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << r.output;
}

const std::map<std::string, std::string> UTF8 = {{"LC_ALL", "C.UTF-8"}};
const std::map<std::string, std::string> C_LOCALE = {{"LC_ALL", "C"}};
const std::map<std::string, std::string> LATIN1_CTYPE = {{"LC_ALL", ""}, {"LC_CTYPE", LATIN1}, {"LANG", "C.UTF-8"}};

const TerminalCase TERMINAL_CASES[] = {
    {.name = "Utf8LocaleListing", .env = UTF8, .args = {"l", "ARC"},
     .shown = {"\u00FC" "BER.TXT     ", "\u2554\u2550\u2557.TXT     ", "\u00E9\u00C9\u00FF.TXT     ",
      "\u00A2\u00A3\u00A5\u20A7\u0192.TXT    ", "Gr\u00FC\u00DF" "e \u00A2\u0192"}},
    {.name = "Utf8LangListing", .env = {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, .args = {"v", "ARC"},
     .shown = {"\u00FC" "BER.TXT\n", "Gr\u00FC\u00DF" "e \u00A2\u0192"}},
    {.name = "Utf8LocaleExtracting", .env = UTF8, .args = {"e", "ARC"},
     .shown = {"Extracting \u00FC" "BER.TXT", "Extracting \u2554\u2550\u2557.TXT", "Extracting \u00A2\u00A3\u00A5\u20A7\u0192.TXT"}},
    // C: ASCII, whatever lies beyond it is '?'.
    {.name = "CLocaleListing", .env = C_LOCALE, .args = {"l", "ARC"},
     .shown = {"\n?BER.TXT     ", "\n???.TXT     ", "\n?????.TXT    ", "\nGr??e ??\n"}},
    {.name = "CLocaleVerboseListing", .env = C_LOCALE, .args = {"v", "ARC"},
     .shown = {"\n001) ?BER.TXT\nGr??e ??\n", "\n003) ???.TXT\n", "\n004) ?????.TXT\n"}},
    {.name = "CLocaleExtractingToADirectory", .env = C_LOCALE, .args = {"e", "-y", "ARC", "D\u00E9/"},
     .shown = {"Extracting ?????.TXT     to D?\\?????.TXT", "Extracting ???.TXT       to D?\\???.TXT"}},
    {.name = "CLocaleExtractingWithPaths", .env = C_LOCALE, .args = {"x", "-y", "ARC", "D\u00E9/"},
     .shown = {"Extracting ?????.TXT     to D?\\?????.TXT"}},
    {.name = "CLocaleTesting", .env = C_LOCALE, .args = {"t", "ARC"},
     .shown = {"Testing ?BER.TXT", "Testing ?????.TXT"}},
    // ISO-8859-1, named by LC_CTYPE: the letters it has, '?' for the others.
    {.name = "Latin1Listing", .env = LATIN1_CTYPE, .args = {"l", "ARC"},
     .shown = {"\n\xFC" "BER.TXT     ", "\n???.TXT     ", "\n\xE9\xC9\xFF.TXT     ", "\n\xA2\xA3\xA5??.TXT    ",
      "\nGr\xFC\xDF" "e \xA2?\n"}},
    {.name = "Latin1VerboseListing", .env = LATIN1_CTYPE, .args = {"v", "ARC"},
     .shown = {"\n001) \xFC" "BER.TXT\nGr\xFC\xDF" "e \xA2?\n", "\n003) \xE9\xC9\xFF.TXT\n", "\n004) \xA2\xA3\xA5??.TXT\n"}},
    {.name = "Latin1ExtractingToADirectory", .env = LATIN1_CTYPE, .args = {"e", "-y", "ARC", "D\u00E9/"},
     .shown = {"Extracting \xE9\xC9\xFF.TXT       to D\xE9\\\xE9\xC9\xFF.TXT",
      "Extracting \xA2\xA3\xA5??.TXT     to D\xE9\\\xA2\xA3\xA5??.TXT"}},
    {.name = "Latin1ExtractingWithPaths", .env = LATIN1_CTYPE, .args = {"x", "-y", "ARC", "D\u00E9/"},
     .shown = {"Extracting \xA2\xA3\xA5??.TXT     to D\xE9\\\xA2\xA3\xA5??.TXT"}},
    {.name = "Latin1Testing", .env = LATIN1_CTYPE, .args = {"t", "ARC"},
     .shown = {"Testing \xFC" "BER.TXT", "Testing \xA2\xA3\xA5??.TXT"}},
};
INSTANTIATE_TEST_SUITE_P(Table, CodePageTerminal, testing::ValuesIn(TERMINAL_CASES),
                         [](const testing::TestParamInfo<TerminalCase>& i) { return std::string(i.param.name); });

// To a pipe the names and comments are the archive's bytes in every locale, but for the 8-bit
// CSI (0x9B).
TEST(CodePageShown, PipeKeepsTheArchiveBytesInEveryLocale) {
    const auto stored = [](std::string text) {
        std::replace(text.begin(), text.end(), '\x9B', '?');
        return text;
    };
    TempDir d;
    write_file(d.file("ARC.OKU"), archive_of(TERMINAL_NAMES, TERMINAL_COMMENT));
    for (const std::string locale : {"C.UTF-8", "C", LATIN1.c_str()}) {
        ProcessOptions o;
        o.cwd = d.path;
        o.env = {{"LC_ALL", locale}};
        for (const char* command : {"v", "t"}) {
            const ProcessResult r = run_oku({command, "ARC"}, o);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            for (const std::string& name : TERMINAL_NAMES)
                EXPECT_NE(r.out.find(stored(name)), std::string::npos) << locale << " " << command << "\n" << r.out;
            EXPECT_NE(r.out.find(stored(TERMINAL_COMMENT)), std::string::npos) << locale << " " << command << "\n" << r.out;
            EXPECT_EQ(r.out.find("\u00FC"), std::string::npos) << locale << " " << command << "\n" << r.out;
        }
    }
}

// In a single-byte codeset a character takes a column for each of its bytes in the archive,
// shown or not (a kanji that Latin-1 lacks is "??"): the member lines of a listing stay as long
// as one another.
TEST(CodePageShown, ListingColumnsStayInPlace) {
    TempDir d;
    // A kanji, an undefined pair, two half-width katakana, a lone lead byte, ASCII.
    write_file(d.file("ARC.OKU"), archive_of({"\x95\x5C.TXT", "\x85\x40.TXT", "\xB1\xB2.TXT", "AB.TX\x95", "AB.TXT"}));
    for (const std::string locale : {"C", LATIN1.c_str()}) {
        PtyProcess p({"--codepage=932", "l", "ARC"}, PtyOptions{d.path, {{"LC_ALL", locale}}});
        const PtyResult r = p.finish();
        ASSERT_EQ(r.exit_code, 0) << r.output;
        std::vector<std::size_t> lengths;
        std::size_t start = 0;
        for (std::size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = r.output.substr(start, end - start);
            if (line.find(" 1.000 ") != std::string::npos && line.find("file") == std::string::npos)
                lengths.push_back(line.size());
        }
        ASSERT_EQ(lengths.size(), 5u) << locale << "\n" << r.output;
        for (std::size_t n : lengths) EXPECT_EQ(n, lengths.back()) << locale << "\n" << r.output;
        EXPECT_FALSE(holds_c1_byte(r.output)) << r.output;
    }
}

TEST(CodePageMatching, LowerCaseCyrillicSelectsTheUpperCaseMember) {
    const std::string file = "\u0424\u0410\u0419\u041B.TXT";
    for (const auto& [typed, env] : std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
             {"\u0444\u0430\u0439\u043B.txt", {{"LC_ALL", "C.UTF-8"}}},          // typed in UTF-8
             {"\xE4\xA0\xA9\xAB.txt", {{"LC_ALL", "C"}}},                          // the archive's bytes
             {"\u0444*.*", {{"LC_ALL", "C.UTF-8"}}}}) {
        TempDir d;
        write_file(d.file("ARC.OKU"), archive_of({"\x94\x80\x89\x8B.TXT", "\x84\x90\x93\x83\x8E\x89.TXT"}));
        ProcessOptions o;
        o.cwd = d.path;
        o.env = env;
        const ProcessResult r = run_oku({"--codepage=866", "e", "ARC", typed}, o);
        EXPECT_EQ(r.exit_code, 0) << typed << "\n" << r.out << r.err;
        EXPECT_EQ(entries(d.path), (std::set<std::string>{"ARC.OKU", file})) << typed;
    }
}

TEST(CodePageExisting, ASecondExtractionFindsTheFirst) {
    TempDir d;
    write_file(d.file("LOWER.OKU"), archive_of({"\x81" "BER.TXT"}));
    write_file(d.file("UPPER.OKU"), archive_of({"\x9A" "BER.TXT"}));
    ProcessOptions o;
    o.cwd = d.path;
    ASSERT_EQ(run_oku({"e", "LOWER"}, o).exit_code, 0);
    // The same member again, then its upper-case twin: both are asked about the file there,
    // which each names as its own target.
    for (const auto& [arc, target] : std::vector<std::pair<std::string, std::string>>{
             {"LOWER", "\u00FC" "BER.TXT"}, {"UPPER", "\u00DC" "BER.TXT"}}) {
        o.stdin_data = "y\n";
        const ProcessResult r = run_oku({"e", arc}, o);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::size_t named = r.out.find("\n" + target + " ");
        EXPECT_NE(named, std::string::npos) << arc << "\n" << r.out;
        EXPECT_NE(r.out.find(" is same or newer, Overwrite? ", named), std::string::npos) << arc << "\n" << r.out;
    }
    // One file, written over by the upper-case twin.
    EXPECT_EQ(entries(d.path), (std::set<std::string>{"LOWER.OKU", "UPPER.OKU", "\u00FC" "BER.TXT"}));
    EXPECT_EQ(read_file(d.file("\u00FC" "BER.TXT")), "data of \x9A" "BER.TXT");
}

TEST(CodePageFilesWritten, IndexAndNameListKeepTheArchiveBytes) {
    TempDir d;
    write_file(d.file("ARC.OKU"), archive_of({"\x81" "BER.TXT"}));
    ProcessOptions o;
    o.cwd = d.path;
    o.env = {{"LC_ALL", "C.UTF-8"}};
    const ProcessResult r = run_oku({"e", "-jiINDEX.TXT", "-lNAMES.LST", "ARC", "\u00FC" "ber.txt"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(read_file(d.file("INDEX.TXT")).find("\x81" "BER.TXT\n"), std::string::npos);
    EXPECT_EQ(read_file(d.file("NAMES.LST")), "\x9A" "BER.TXT\n");
    EXPECT_TRUE(is_regular(d.file("\u00FC" "BER.TXT")));
}

}  // namespace
}  // namespace okutest

namespace okutest {
namespace {

// A base directory typed in UTF-8 is upper-cased in its ASCII letters only: the code page's case
// map would make other bytes of it (437: 0xA2 to 'O') into no UTF-8 at all.
TEST(CodePageTyped, Utf8BaseDirectoryStaysUtf8) {
    for (const char* page : {"437", "866"}) {
        TempDir d;
        write_file(d.file("ARC.OKU"), archive_of({"A.TXT"}));
        ProcessOptions o;
        o.cwd = d.path;
        o.env = {{"OKU_CODEPAGE", page}};
        const ProcessResult r = run_oku({"e", "-y", "ARC", "Ch\u00E2teaux/"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(is_regular(d.file("CH\u00E2TEAUX/A.TXT"))) << page;
        for (const std::string& name : entries(d.path)) EXPECT_TRUE(oku::platform::is_valid_utf8(name)) << name;
    }
}

}  // namespace
}  // namespace okutest

namespace okutest {
namespace {

// The checks that keep members below the target run on the archive's bytes, before the
// conversion: a ".." component inside a name stays refused in every code page (a leading one is
// passed over, as always), and a trail byte 0x5C of 932 opens no way out.
TEST(CodePageConfinement, DotDotStaysRefused) {
    for (const char* page : {"437", "932"}) {
        for (const std::string member : {"\x95\x5C\\..\\..\\OUT.TXT", "A\\..\\..\\\x81.TXT", "\x95\x5C..\\..\\X.TXT"}) {
            TempDir d;
            ::mkdir(d.file("T").c_str(), 0755);
            write_file(d.file("T/ARC.OKU"), archive_of({member}));
            ProcessOptions o;
            o.cwd = d.file("T");
            o.env = {{"OKU_CODEPAGE", page}};
            const ProcessResult r = run_oku({"x", "-y", "ARC"}, o);
            EXPECT_NE(r.out.find("Path leads outside the target directory, "), std::string::npos) << page << "\n" << r.out;
            EXPECT_EQ(entries(d.path), (std::set<std::string>{"T"})) << page;
            EXPECT_EQ(entries(d.file("T")), (std::set<std::string>{"ARC.OKU"})) << page;
        }
    }
}

}  // namespace
}  // namespace okutest
