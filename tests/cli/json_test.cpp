// --json, run by the real program: each archive that l, v or t reads is one JSON object on a
// line of standard output, parsed here strictly and checked field by field; everything the run
// shows otherwise goes to standard error, unchanged, and the exit code is that of the same run
// without --json. Damaged archives still give valid lines (with what was read, complete false and
// the message), names come in UTF-8 through the code page (with their bytes when it is not
// exact), and any other command refuses --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/archives.hpp"
#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "support/json.hpp"
#include "support/pty.hpp"

namespace okutest {
namespace {

using Lines = std::vector<JsonValue>;

// A good text member, one whose CRC is wrong, a packed one whose code table is broken, a packed
// good one, a garbled one (password "pw"), and one of a method no program knows.
const std::string VERDICTS_RECIPE = R"(archive name=ARC.OKU comment="Two\nlines" date="2001-09-09 01:46:40"
member name=GOOD.TXT type=text data="good\n" attr=0x21 date="1995-06-01 12:00:00"
member name=WRONG.DAT data="hello" crc=0x12345678
member name=BROKEN.DAT method=1 pack data-size=3000
member name=PACKED.DAT method=4 pack data-size=3000
member name=SECRET.DAT method=1 pack data="secret data" password=pw
member name=ODD.DAT method=9 data="odd"
damage member=3 data flip=2
)";

// Three stored members; the file ends in the third one's data.
const std::string CUT_RECIPE = R"(archive name=ARC.OKU
member name=A.TXT data="first"
member name=SUB\B.TXT data="second"
member name=C.DAT data-size=5000
damage member=3 data truncate=100
)";

// The second member's header fails its CRC.
const std::string HEADER_CRC_RECIPE = R"(archive name=ARC.OKU
member name=A.TXT data="first"
member name=B.TXT data="second"
damage member=2 header-crc
)";

struct BothRuns {
    ProcessResult json;   // with --json
    ProcessResult plain;  // the same words without it
    Lines lines;
};

// Runs the words with --json first and without, and parses the JSON lines.
BothRuns run_both(const TempDir& dir, std::vector<std::string> words) {
    ProcessOptions options;
    options.cwd = dir.path;
    BothRuns r;
    r.plain = run_oku(words, options);
    words.insert(words.begin(), "--json");
    r.json = run_oku(words, options);
    std::string error;
    const auto lines = parse_json_lines(r.json.out, error);
    EXPECT_TRUE(lines.has_value()) << error << "\n" << r.json.out;
    if (lines) r.lines = *lines;
    return r;
}

// The names of the members of an archive's object, in order.
std::vector<std::string> names_of(const JsonValue& archive) {
    std::vector<std::string> names;
    for (const JsonValue& m : archive["members"].items) names.push_back(m["name"].text);
    return names;
}

const JsonValue* member_named(const JsonValue& archive, const std::string& name) {
    for (const JsonValue& m : archive["members"].items)
        if (m["name"].text == name) return &m;
    ADD_FAILURE() << "no member " << name;
    return nullptr;
}

// The totals are those of the members in the array.
void expect_totals_of_members(const JsonValue& archive) {
    uint64_t size = 0, packed = 0;
    for (const JsonValue& m : archive["members"].items) {
        size += m["size"].whole();
        packed += m["packed_size"].whole();
    }
    const JsonValue& totals = archive["totals"];
    EXPECT_EQ(totals["members"].whole(), archive["members"].items.size());
    EXPECT_EQ(totals["size"].whole(), size);
    EXPECT_EQ(totals["packed_size"].whole(), packed);
}

struct JsonCase {
    const char* name;
    std::string recipe;               // ARC.OKU
    std::vector<std::string> words;   // without --json
    int code;
    std::function<void(const JsonValue& archive)> check;  // the one line
};

class JsonRuns : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonRuns, OneValidLineWithTheFieldsAndTheRunsOwnExitCode) {
    const JsonCase& c = GetParam();
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, c.recipe, "ARC.OKU"));
    const BothRuns r = run_both(dir, c.words);
    EXPECT_EQ(r.json.exit_code, c.code) << r.json.err;
    EXPECT_EQ(r.plain.exit_code, c.code);
    // What the run shows is all there, on standard error.
    EXPECT_EQ(r.plain.err, "");
    EXPECT_EQ(r.json.err, r.plain.out);
    ASSERT_EQ(r.lines.size(), 1u) << r.json.out;
    const JsonValue& archive = r.lines[0];
    EXPECT_EQ(archive["archive"].text, "ARC.OKU");
    expect_totals_of_members(archive);
    c.check(archive);
}

void expect_verdicts(const JsonValue& archive, const std::vector<std::pair<std::string, std::string>>& verdicts) {
    ASSERT_EQ(archive["members"].items.size(), verdicts.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const JsonValue& m = archive["members"].items[i];
        EXPECT_EQ(m["name"].text, verdicts[i].first);
        EXPECT_EQ(m["verdict"].text, verdicts[i].second) << verdicts[i].first;
    }
}

const JsonCase JSON_CASES[] = {
    {"list_gives_every_field", VERDICTS_RECIPE, {"l", "arc"}, 0, [](const JsonValue& a) {
         EXPECT_EQ(a["comment"].text, "Two\nlines");
         EXPECT_EQ(a["modified"].text, "2001-09-09T01:46:40");
         EXPECT_TRUE(a["complete"].boolean);
         EXPECT_FALSE(a.has("error"));
         EXPECT_EQ(names_of(a), (std::vector<std::string>{"GOOD.TXT", "WRONG.DAT", "BROKEN.DAT", "PACKED.DAT",
                                                          "SECRET.DAT", "ODD.DAT"}));
         const JsonValue* good = member_named(a, "GOOD.TXT");
         ASSERT_NE(good, nullptr);
         EXPECT_EQ((*good)["size"].whole(), 5u);
         EXPECT_EQ((*good)["packed_size"].whole(), 5u);
         EXPECT_EQ((*good)["method"].whole(), 0u);
         EXPECT_EQ((*good)["crc32"].text, "2cba70b5");  // CRC-32 of "good\n"
         EXPECT_EQ((*good)["modified"].text, "1995-06-01T12:00:00");
         EXPECT_EQ((*good)["attributes"].whole(), 0x21u);
         EXPECT_EQ((*good)["type"].text, "text");
         EXPECT_FALSE((*good)["garbled"].boolean);
         EXPECT_FALSE(good->has("verdict"));
         EXPECT_FALSE(good->has("name_bytes"));
         EXPECT_EQ((*member_named(a, "WRONG.DAT"))["crc32"].text, "12345678");
         EXPECT_TRUE((*member_named(a, "SECRET.DAT"))["garbled"].boolean);
         EXPECT_EQ((*member_named(a, "ODD.DAT"))["method"].whole(), 9u);
     }},
    {"test_gives_each_verdict", VERDICTS_RECIPE, {"t", "arc"}, 3, [](const JsonValue& a) {
         EXPECT_TRUE(a["complete"].boolean);
         expect_verdicts(a, {{"GOOD.TXT", "ok"}, {"WRONG.DAT", "crc_error"}, {"BROKEN.DAT", "bad_data"},
                             {"PACKED.DAT", "ok"}, {"SECRET.DAT", "needs_password"}, {"ODD.DAT", "unsupported"}});
     }},
    {"test_with_the_password", VERDICTS_RECIPE, {"t", "-gpw", "arc", "SECRET.DAT"}, 0, [](const JsonValue& a) {
         expect_verdicts(a, {{"SECRET.DAT", "ok"}});
     }},
    {"test_with_a_wrong_password", VERDICTS_RECIPE, {"t", "-gxx", "arc", "SECRET.DAT"}, 3, [](const JsonValue& a) {
         ASSERT_EQ(a["members"].items.size(), 1u);
         const std::string verdict = a["members"].items[0]["verdict"].text;
         EXPECT_TRUE(verdict == "bad_data" || verdict == "crc_error") << verdict;
     }},
    {"test_of_a_file_cut_in_member_data", CUT_RECIPE, {"t", "arc"}, 2, [](const JsonValue& a) {
         expect_verdicts(a, {{"A.TXT", "ok"}, {"SUB\\B.TXT", "ok"}, {"C.DAT", "unexpected_end"}});
         EXPECT_FALSE(a["complete"].boolean);
         EXPECT_EQ(a["error"].text, "Can't read file or unexpected end of file");
     }},
    {"list_of_a_file_cut_in_member_data", CUT_RECIPE, {"l", "arc"}, 2, [](const JsonValue& a) {
         EXPECT_EQ(names_of(a), (std::vector<std::string>{"A.TXT", "SUB\\B.TXT", "C.DAT"}));
         EXPECT_FALSE(a["complete"].boolean);
         EXPECT_EQ(a["error"].text, "Can't read file or unexpected end of file");
     }},
    {"list_up_to_a_damaged_header", HEADER_CRC_RECIPE, {"v", "arc"}, 3, [](const JsonValue& a) {
         EXPECT_EQ(names_of(a), std::vector<std::string>{"A.TXT"});
         EXPECT_FALSE(a["complete"].boolean);
         EXPECT_EQ(a["error"].text, "Header CRC error!");
     }},
    {"test_stopped_by_jc_is_complete", VERDICTS_RECIPE, {"t", "-jc1", "arc"}, 0, [](const JsonValue& a) {
         expect_verdicts(a, {{"GOOD.TXT", "ok"}});
         EXPECT_TRUE(a["complete"].boolean);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, JsonRuns, testing::ValuesIn(JSON_CASES),
                         named_by<JsonCase>([](const JsonCase& c) { return std::string(c.name); }));

TEST(JsonOutput, VerboseListingGivesTheSameLinesAsTheShortOne) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, VERDICTS_RECIPE, "ARC.OKU"));
    const BothRuns l = run_both(dir, {"l", "arc"});
    const BothRuns v = run_both(dir, {"v", "arc"});
    EXPECT_EQ(v.json.out, l.json.out);
    EXPECT_EQ(v.json.err, v.plain.out);
}

TEST(JsonOutput, EachArchiveOfAWildcardHasItsLine) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, "archive name=ONE.OKU\nmember name=A data=\"a\"\n", "ONE.OKU"));
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, "archive name=TWO.OKU\nmember name=B data=\"bb\"\nmember name=C data=\"\"\n", "TWO.OKU"));
    write_file(dir.file("NOT.OKU"), std::string(200, 'x'));
    const BothRuns r = run_both(dir, {"t", "*"});
    EXPECT_EQ(r.json.exit_code, r.plain.exit_code);
    ASSERT_EQ(r.lines.size(), 3u) << r.json.out;
    std::vector<std::string> archives;
    for (const JsonValue& line : r.lines) archives.push_back(line["archive"].text);
    std::sort(archives.begin(), archives.end());
    EXPECT_EQ(archives, (std::vector<std::string>{"NOT.OKU", "ONE.OKU", "TWO.OKU"}));
    for (const JsonValue& line : r.lines) {
        expect_totals_of_members(line);
        if (line["archive"].text == "NOT.OKU") {
            EXPECT_FALSE(line["complete"].boolean);
            EXPECT_EQ(line["error"].text, "NOT.OKU is not an OKU archive");
            EXPECT_TRUE(line["members"].items.empty());
        } else {
            EXPECT_TRUE(line["complete"].boolean);
            EXPECT_EQ(line["totals"]["members"].whole(), line["archive"].text == "ONE.OKU" ? 1u : 2u);
        }
    }
}

// An archive path that is no UTF-8 comes with U+FFFD for the byte, and its bytes beside it.
TEST(JsonOutput, PathThatIsNoUtf8KeepsItsBytes) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, "archive name=ARC.OKU\nmember name=A data=\"a\"\n", "\xFF.oku"));
    const BothRuns r = run_both(dir, {"l", "?.oku"});
    EXPECT_EQ(r.json.exit_code, 0) << r.json.err;
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(r.lines[0]["archive"].text, "\uFFFD.oku");
    EXPECT_EQ(r.lines[0]["archive_bytes"].text, "ff2e6f6b75");
}

// The run ended at a pause of -jp (on a terminal) by Ctrl-C or by the answer Quit: the archive's
// line still comes, with the members tested before the pause (the one whose verdict line the
// pause follows is left out), complete false, and the break's message.
struct PauseEnd {
    const char* name;
    std::string keys;
    int code;
    std::string error;  // "": no error field
};

class JsonAtAPause : public testing::TestWithParam<PauseEnd> {};

TEST_P(JsonAtAPause, StillGivesTheArchivesLine) {
    const PauseEnd& c = GetParam();
    TempDir dir;
    std::string recipe = "archive name=ARC.OKU\n";
    std::vector<std::string> order;
    for (int i = 0; i < 20; ++i) {
        order.push_back("M" + std::to_string(10 + i) + ".TXT");
        recipe += "member name=" + order.back() + " data=\"x\"\n";
    }
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, recipe, "ARC.OKU"));
    PtyProcess p({"--json", "t", "-jp10", "arc"}, PtyOptions{dir.path, {}});
    ASSERT_TRUE(p.wait_for("Press ENTER to continue: ")) << visible(p.output());
    p.send(c.keys);
    const PtyResult r = p.finish();
    EXPECT_EQ(r.exit_code, c.code) << visible(r.output);
    // The terminal shows both streams: the JSON line follows what the terminal echoed ("^C").
    const std::size_t at = r.output.find("{\"archive\"");
    ASSERT_NE(at, std::string::npos) << visible(r.output);
    const std::string line = r.output.substr(at, r.output.find('\n', at) + 1 - at);
    std::string error;
    const auto lines = parse_json_lines(line, error);
    ASSERT_TRUE(lines.has_value()) << error << "\n" << visible(line);
    ASSERT_EQ(lines->size(), 1u);
    const JsonValue& a = (*lines)[0];
    const std::vector<std::string> names = names_of(a);
    ASSERT_FALSE(names.empty());
    ASSERT_LT(names.size(), order.size());
    EXPECT_EQ(names, std::vector<std::string>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(names.size())));
    for (const JsonValue& m : a["members"].items) EXPECT_EQ(m["verdict"].text, "ok");
    expect_totals_of_members(a);
    EXPECT_FALSE(a["complete"].boolean);
    if (c.error.empty())
        EXPECT_FALSE(a.has("error"));
    else
        EXPECT_EQ(a["error"].text, c.error);
}

const PauseEnd PAUSE_ENDS[] = {
    {"ctrl_c", "\x03", 2, "Break signaled!"},
    {"quit", "q\r", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, JsonAtAPause, testing::ValuesIn(PAUSE_ENDS),
                         named_by<PauseEnd>([](const PauseEnd& c) { return std::string(c.name); }));

// Names (and the archive's comment) beyond ASCII through the chosen code page, and the bytes
// beside a text it does not convert exactly.
struct NameCase {
    const char* name;
    const char* page;
    std::string stored;   // the bytes in the archive
    std::string utf8;     // the name in the JSON line
    std::string bytes;    // name_bytes, or "" when there is none
};

class JsonNames : public testing::TestWithParam<NameCase> {};

TEST_P(JsonNames, AreUtf8ThroughTheCodePage) {
    const NameCase& c = GetParam();
    TempDir dir;
    std::string recipe = "archive name=ARC.OKU comment=\"";
    std::string member = "member name=\"";
    for (const char ch : c.stored) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        member += hex;
        recipe += hex;
    }
    recipe += "\"\n" + member + "\" data=\"x\"\n";
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, recipe, "ARC.OKU"));
    const BothRuns r = run_both(dir, {std::string("--codepage=") + c.page, "l", "arc"});
    EXPECT_EQ(r.json.exit_code, 0) << r.json.err;
    ASSERT_EQ(r.lines.size(), 1u);
    // No control character in the line itself: they are escaped.
    EXPECT_EQ(std::count_if(r.json.out.begin(), r.json.out.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }), 1)
        << r.json.out;
    ASSERT_EQ(r.lines[0]["members"].items.size(), 1u);
    const JsonValue& m = r.lines[0]["members"].items[0];
    EXPECT_EQ(m["name"].text, c.utf8);
    EXPECT_EQ(r.lines[0]["comment"].text, c.utf8);
    if (c.bytes.empty()) {
        EXPECT_FALSE(m.has("name_bytes"));
        EXPECT_FALSE(r.lines[0].has("comment_bytes"));
    } else {
        EXPECT_EQ(m["name_bytes"].text, c.bytes);
        EXPECT_EQ(r.lines[0]["comment_bytes"].text, c.bytes);
    }
}

const NameCase NAME_CASES[] = {
    {"ascii_with_a_directory_and_a_quote", "437", "DIR\\Q\"Q.TXT", "DIR\\Q\"Q.TXT", ""},
    {"cp437_letters", "437", "\x84" "BER\x82.TXT", "\u00E4BER\u00E9.TXT", ""},
    {"cp437_box_and_greek", "437", "\xC9\xE0.TXT", "\u2554\u03B1.TXT", ""},
    {"control_character", "437", "A\x01" "B.TXT", "A\x01" "B.TXT", ""},
    {"cp866_cyrillic", "866", "\x80\xAF.TXT", "\u0410\u043F.TXT", ""},
    {"cp932_double_byte", "932", "\x93\xFA.TXT", "\u65E5.TXT", ""},
    {"cp932_lone_lead_byte_is_not_exact", "932", "A\x81", "A%81", "4181"},
};

INSTANTIATE_TEST_SUITE_P(Table, JsonNames, testing::ValuesIn(NAME_CASES),
                         named_by<NameCase>([](const NameCase& c) { return std::string(c.name); }));

TEST(JsonOutput, CompareOfTheTestLevelsIsInTheVerdict) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path,
                                          "archive name=ARC.OKU\nmember name=SAME.DAT data=\"same\"\n"
                                          "member name=OTHER.DAT data=\"ours\"\nmember name=GONE.DAT data=\"gone\"\n",
                                          "ARC.OKU"));
    write_file(dir.file("SAME.DAT"), "same");
    write_file(dir.file("OTHER.DAT"), "them");
    const BothRuns r = run_both(dir, {"t", "-jt1", "arc"});
    EXPECT_EQ(r.json.exit_code, r.plain.exit_code);
    ASSERT_EQ(r.lines.size(), 1u);
    const JsonValue& a = r.lines[0];
    const std::vector<std::pair<std::string, std::string>> compared = {
        {"SAME.DAT", "matched"}, {"OTHER.DAT", "not_matched"}, {"GONE.DAT", "not_found"}};
    for (const auto& [name, found] : compared) {
        const JsonValue* m = member_named(a, name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((*m)["compared"].text, found) << name;
        EXPECT_EQ((*m)["verdict"].text, "ok") << name;
    }
}

// A file that does not take a line is a full disk, as for any output the run writes.
TEST(JsonOutput, FileThatTakesNoMoreIsAFullDisk) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, VERDICTS_RECIPE, "ARC.OKU"));
    ProcessOptions options;
    options.cwd = dir.path;
    options.file_size_limit = 100;
    const ProcessResult r =
        run_process("/bin/sh", {"-c", "exec \"$0\" --json l arc > list.json", OKU_BINARY}, options);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nCan't write file. Disk full?\n")) << r.err;
}

// Only l, v and t write JSON: any other command with --json is a command-line error, before it
// reads or writes anything, and standard output stays empty.
TEST(JsonOutput, OtherCommandsRefuseIt) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, VERDICTS_RECIPE, "ARC.OKU"));
    ProcessOptions options;
    options.cwd = dir.path;
    for (const char* command : {"e", "x", "p", "s", "w", "b", "i"}) {
        const ProcessResult r = run_oku({command, "--json", "-y", "arc"}, options);
        EXPECT_EQ(r.exit_code, 7) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_NE(r.err.find(std::string("Can't use --json with command ") +
                             static_cast<char>(std::toupper(static_cast<unsigned char>(*command)))),
                  std::string::npos)
            << command << ": " << r.err;
        EXPECT_FALSE(exists(dir.file("GOOD.TXT"))) << command;
    }
}

// After "--" the word is a name like any other: it selects no member, and the listing is text.
TEST(JsonOutput, AfterTheEndOfSwitchesItIsAName) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(build_archive(dir.path, VERDICTS_RECIPE, "ARC.OKU"));
    ProcessOptions options;
    options.cwd = dir.path;
    const ProcessResult r = run_oku({"l", "arc", "--", "--json"}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.out.starts_with(banner())) << r.out;
    EXPECT_NE(r.out.find("    0 file(s)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace okutest
