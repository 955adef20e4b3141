// The authenticity envelope of secured archives through the real program: what confirms it, what
// only may, and every change that violates it.
#include <gtest/gtest.h>

#include <functional>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

// The three verdict lines are found by substring search in the program's output, so each must
// match its printed line exactly.
constexpr const char* HAS = "*** This archive HAS a valid OKU-SECURITY envelope ***\n";
constexpr const char* MAY = "*** This archive MAY have a valid OKU-SECURITY envelope ***\n";
constexpr const char* VIOLATED = "*** The OKU-SECURITY envelope on this archive has been violated!!!\n";

// A secured collection: a comment with the signed text, a packed text member, a stored one.
Archive collection() {
    // seal is called after every field is set. Cases that change the archive afterwards without
    // calling seal again expect a violation, and cases that call seal again expect the HAS
    // verdict.
    Archive a;
    a.header.comment = "Tools for DOS\nOKU archive created by Example Software\n";
    a.header.password_modifier = 0xC8;  // -56 as the signed modifier
    a.members.push_back(packed_member("README.TXT", "Read me first.\nThen the rest.\n", 1));
    a.members.push_back(stored_member("TOOL.EXE", pattern_bytes(3000)));
    a.members.back().file_access_mode = 0x21;
    seal(a);
    return a;
}

// One row of the table: the archive bytes to write, the command letter and extra arguments, the
// expected exit code, and the text that must and must not appear in the output.
struct Case {
    const char* name;
    std::function<std::string()> archive;   // the file's bytes
    std::vector<std::string> args;          // after the archive name
    char command;
    int code;
    const char* seen;       // must be in the output ("" for none of the envelope lines)
    const char* unseen;     // must not be
};

// Takes the archive by value, so the lambdas can pass a freshly built or changed collection
// directly.
std::string built(Archive a) { return build(a); }

// Only a full test of every member yields HAS; a listing or a test of some members yields MAY.
const Case CASES[] = {
    {.name = "full test confirms", .archive = [] { return built(collection()); }, .args = {}, .command = 't', .code = 0,
     .seen = HAS, .unseen = VIOLATED},
    {.name = "listing only may", .archive = [] { return built(collection()); }, .args = {}, .command = 'l', .code = 0,
     .seen = MAY, .unseen = HAS},
    {.name = "partial test only may", .archive = [] { return built(collection()); }, .args = {"README.TXT"},
     .command = 't', .code = 0, .seen = MAY, .unseen = HAS},
    {.name = "bytes after the end marker change nothing",
     .archive = [] {
         // Bytes after the archive and bytes before it are outside what the envelope covers, so a
         // full test still confirms it.
         Archive a = collection();
         a.trailing = "appended by a file transfer";
         return built(a);
     },
     .args = {}, .command = 't', .code = 0, .seen = HAS, .unseen = VIOLATED},
    {.name = "bytes before the archive change nothing",
     .archive = [] {
         Archive a = collection();
         a.leading = std::string(700, 'M');
         return built(a);
     },
     .args = {}, .command = 't', .code = 0, .seen = HAS, .unseen = VIOLATED},
    {.name = "changed comment",
     .archive = [] {
         // Changing the comment after sealing, without sealing again, makes a full test end with
         // exit code 4.
         Archive a = collection();
         a.header.comment = "Tools for DOS\nOKU archive created by Someone Else\n";
         return built(a);
     },
     .args = {}, .command = 't', .code = 4, .seen = VIOLATED, .unseen = HAS},
    {.name = "changed member header",
     .archive = [] {
         // A renamed member header is caught even by a listing, with exit code 4.
         Archive a = collection();
         a.members[1].name = "TOOL.COM";
         return built(a);
     },
     .args = {}, .command = 'l', .code = 4, .seen = VIOLATED, .unseen = MAY},
    {.name = "changed member data",
     .archive = [] {
         // The layout gives the data offset of each member, so byte 100 of TOOL.EXE's data is
         // flipped; the test then ends with exit code 3.
         Layout layout;
         std::string bytes = build(collection(), &layout);
         flip_byte(bytes, layout.members[1].data + 100, 0x01);
         return bytes;
     },
     .args = {}, .command = 't', .code = 3, .seen = VIOLATED, .unseen = HAS},
    {.name = "changed archive length",
     .archive = [] {
         // An extended header added after sealing changes the archive's length, which is a
         // violation with exit code 4.
         Archive a = collection();
         a.members[0].extended_headers.push_back({"added later", std::nullopt});
         return built(a);
     },
     .args = {}, .command = 't', .code = 4, .seen = VIOLATED, .unseen = HAS},
    {.name = "member left out by -jc is not judged",
     .archive = [] {
         // With -jc1, the changed TOOL.COM header is never read, so the verdict stays MAY and
         // nothing is called violated.
         Archive a = collection();
         a.members[1].name = "TOOL.COM";  // would violate, but is never read
         return built(a);
     },
     .args = {"-jc1"}, .command = 't', .code = 0, .seen = MAY, .unseen = VIOLATED},
    {.name = "signed-text position beyond the comment signs nothing",
     .archive = [] {
         // Both position cases call seal again after changing the field, so the envelope is still
         // confirmed.
         Archive a = collection();
         a.header.file_access_mode = 5000;
         seal(a);
         return built(a);
     },
     .args = {}, .command = 't', .code = 0, .seen = HAS, .unseen = VIOLATED},
    {.name = "negative position searches the marker",
     .archive = [] {
         Archive a = collection();
         a.header.file_access_mode = 0x8001;
         seal(a);
         return built(a);
     },
     .args = {}, .command = 't', .code = 0, .seen = HAS, .unseen = VIOLATED},
    {.name = "not secured shows nothing",
     .archive = [] {
         Archive a = collection();
         a.header.secured = false;
         a.header.original_size = 1;
         return built(a);
     },
     .args = {}, .command = 't', .code = 0, .seen = "", .unseen = "OKU-SECURITY"},
};

class Envelope : public testing::TestWithParam<Case> {};

TEST_P(Envelope, Verdict) {
    // The program runs in the temporary directory, so the relative name SEC.OKU resolves there.
    // Its arguments are the command letter, the archive name, then the case's arguments.
    const Case& c = GetParam();
    TempDir dir;
    write_file(dir.file("SEC.OKU"), c.archive());
    std::vector<std::string> args = {std::string(1, c.command), "SEC.OKU"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessOptions options;
    options.cwd = dir.path;
    const ProcessResult r = run_oku(args, options);
    EXPECT_EQ(r.exit_code, c.code) << r.out;
    // An empty seen string skips the check; unseen is always checked.
    if (*c.seen) {
        EXPECT_NE(r.out.find(c.seen), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find(c.unseen), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, Envelope, testing::ValuesIn(CASES), named_by<Case>([](const Case& c) { return c.name; }));

// Extracting an archive whose comment was changed: the violation is printed before the archive
// date line, every member is still extracted with its exact bytes, and the output ends with a
// blank line and the violation line again, with exit code 4.
TEST(Envelope, ViolationAtTheArchiveHeaderIsCountedAndProcessingGoesOn) {
    Archive a = collection();
    a.header.comment = "Tools for DOS\nOKU archive created by Someone Else\n";
    TempDir dir;
    write_file(dir.file("SEC.OKU"), build(a));
    ProcessOptions options;
    options.cwd = dir.path;
    const ProcessResult r = run_oku({"e", "SEC.OKU"}, options);
    // Reported before the archive date, the members still extracted, then the fatal end test.
    const auto violated = r.out.find(VIOLATED);
    ASSERT_NE(violated, std::string::npos) << r.out;
    EXPECT_LT(violated, r.out.find("Archive date"));
    EXPECT_NE(r.out.find("Extracting TOOL.EXE"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with(std::string("\n\n") + VIOLATED)) << r.out;
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(read_file(dir.file("TOOL.EXE")), pattern_bytes(3000));
}

}  // namespace
}  // namespace okutest
