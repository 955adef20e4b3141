// Names that reach the terminal from the disk, the command line and the environment rather than
// from an archive's member headers: archive files found by a wildcard, volume names, names that
// selected nothing, names in fatal messages and in questions, and the switch string. Each case
// runs the real program; whatever it shows must hold no byte a terminal acts on (the member
// names and comments of an archive are pinned exactly by the *control-characters fixtures).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

// The first byte of the text that a terminal would act on, or -1: bytes below 32 other than LF,
// DEL and the 8-bit CSI.
int first_control_byte(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 32 && c != '\n') || c == 0x7F || c == 0x9B) return static_cast<int>(i);
    }
    return -1;
}

std::string one_member_archive(const std::string& member_name, bool next_volume = false) {
    Archive a;
    Header m = stored_member(member_name, "data");
    m.next_volume = next_volume;
    a.members.push_back(m);
    a.header.flags = next_volume ? FLAG_NEXT_VOLUME : 0;
    return build(a);
}

struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> args;
    std::string stdin_data;
    std::map<std::string, std::string> env;
    std::vector<std::string> shown;  // texts the output must hold
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ShownNames : public testing::TestWithParam<Case> {};

TEST_P(ShownNames, HoldNoTerminalControls) {
    const Case& c = GetParam();
    TempDir d;
    if (c.prepare) c.prepare(d);
    ProcessOptions o;
    o.cwd = d.path;
    o.stdin_data = c.stdin_data;
    o.env = c.env;
    const ProcessResult r = run_oku(c.args, o);
    const std::string all = r.out + r.err;
    EXPECT_EQ(first_control_byte(all), -1) << all;
    for (const std::string& text : c.shown) EXPECT_NE(all.find(text), std::string::npos) << text << " in\n" << all;
}

const Case CASES[] = {
    {.name = "ArchiveFoundByWildcard",
     .prepare = [](const TempDir& d) {
         write_file(d.file("NEW\x1B[2J.OKU"), one_member_archive("A.TXT"));
         write_file(d.file("ODD\x07\x7F.OKU"), "not an archive");
     },
     .args = {"l", "*.oku"}, .stdin_data = "", .env = {},
     .shown = {"Processing archive: NEW?[2J.OKU\n", "ODD??.OKU is not an OKU archive\n"}},
    {.name = "MissingVolume",
     .prepare = [](const TempDir& d) { write_file(d.file("VOL\x1B]0;X\x07.OKU"), one_member_archive("A.TXT", true)); },
     .args = {"l", "-v", "vol\x1B]0;x\x07"}, .stdin_data = "y\nn\n", .env = {},
     .shown = {"Processing archive: VOL?]0;X?.OKU\n", "Can't open VOL?]0;X?.O01\n",
      "A.TXT is continued in a volume that was not processed\n"}},
    {.name = "MemberAwaitingItsNextPart",
     .prepare = [](const TempDir& d) { write_file(d.file("SPLIT.OKU"), one_member_archive("PART\x1B[1A.TXT", true)); },
     .args = {"l", "-v", "split"}, .stdin_data = "n\n", .env = {},
     .shown = {"PART?[1A.TXT is continued in a volume that was not processed\n"}},
    {.name = "RepeatedName",
     .prepare = [](const TempDir& d) { write_file(d.file("PLAIN.OKU"), one_member_archive("A.TXT")); },
     .args = {"l", "plain", "x\x1B[2J\n", "x\x1B[2J\n"}, .stdin_data = "", .env = {},  // the second one adds nothing
     .shown = {"Can't find x?[2J?\n"}},
    {.name = "ArchiveNameThatMatchedNothing", .prepare = nullptr, .args = {"l", "gone\x9B" "2J"}, .stdin_data = "",
     .env = {}, .shown = {"Can't find GONE?2J.OKU\n"}},
    {.name = "FatalMessageWithAName",
     .prepare = [](const TempDir& d) { write_file(d.file("PLAIN.OKU"), one_member_archive("A.TXT")); },
     .args = {"l", "-jinodir/\x1B]0;t\x07", "plain"}, .stdin_data = "", .env = {},
     .shown = {"\nCan't open NODIR\\?]0;T?\n"}},
    {.name = "QuestionWithAMemberName",
     .prepare = [](const TempDir& d) { write_file(d.file("ASK.OKU"), one_member_archive("Q\x1B[2J.TXT")); },
     .args = {"e", "-q", "ask"}, .stdin_data = "n\n", .env = {},
     .shown = {"Extract Q?[2J.TXT? "}},
    {.name = "SwitchStringFromTheEnvironment",
     .prepare = [](const TempDir& d) { write_file(d.file("PLAIN.OKU"), one_member_archive("A.TXT")); },
     .args = {"l", "plain"}, .stdin_data = "", .env = {{"OKU_SW", "-jp50 \x1B[2J"}},
     .shown = {"Using environment variable: OKU_SW=-jp50 ?[2J\n"}},
};

INSTANTIATE_TEST_SUITE_P(Messages, ShownNames, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

}  // namespace
}  // namespace okutest
