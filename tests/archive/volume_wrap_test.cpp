// Volume numbers wrap (ARC.O99 is followed by ARC.O00, ARC.999 by ARC.000), so a set whose every
// volume says that another one follows would be listed round and round with -y. Taken without
// questions, the set ends with an error when the numbers come back to the first numbered
// volume it processed; asked before each volume, the user decides, as with diskettes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/harness.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

// Writes the volumes named, each a whole archive that says another volume follows.
void write_endless_set(const TempDir& d, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        Archive a;
        a.header.next_volume = true;
        a.members.push_back(stored_member("IN." + name.substr(name.size() - 3), "x"));
        write_file(d.file(name), build(a));
    }
}

std::vector<std::string> numbered(const std::string& stem, int count, int digits) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        names.push_back(stem + std::string(static_cast<std::size_t>(digits) - n.size(), '0') + n);
    }
    return names;
}

struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::size_t volumes_processed;
    std::string first, last;         // the first and the last volume processed
    std::string out_ends_with;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class VolumeWrap : public testing::TestWithParam<Case> {};

TEST_P(VolumeWrap, EndsTheSetWithoutQuestions) {
    const Case& c = GetParam();
    TempDir d;
    write_endless_set(d, c.files);
    ProcessOptions o;
    o.cwd = d.path;
    o.timeout_seconds = 30;
    const ProcessResult r = run_oku(c.args, o);
    EXPECT_EQ(r.exit_code, 2);
    const std::vector<std::string> names = processed_archives(r.out);
    ASSERT_EQ(names.size(), c.volumes_processed);
    EXPECT_EQ(names.front(), c.first);
    EXPECT_EQ(names.back(), c.last);
    EXPECT_TRUE(r.out.ends_with(c.out_ends_with)) << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
}

std::vector<std::string> with(std::vector<std::string> names, const std::string& more) {
    names.push_back(more);
    return names;
}

const Case CASES[] = {
    {.name = "TwoDigitsFromTheMiddle", .files = numbered("SET.O", 100, 2), .args = {"l", "-v", "-y", "set.o42"},
     .volumes_processed = 100, .first = "SET.O42", .last = "SET.O41",
     .out_ends_with = "Volume numbers wrapped around to SET.O42, which was already processed\n\nFound     1 error(s)!\n"},
    // The first volume's name holds no number: the set comes back to the one after it.
    {.name = "FromANameWithoutNumber", .files = with(numbered("SET.O", 100, 2), "SET.OKU"),
     .args = {"l", "-v", "-jyv", "set"}, .volumes_processed = 101, .first = "SET.OKU", .last = "SET.O00",
     .out_ends_with = "Volume numbers wrapped around to SET.O01, which was already processed\n\nFound     1 error(s)!\n"},
    {.name = "ThreeDigits", .files = numbered("SET.", 1000, 3), .args = {"l", "-v", "-y", "set.000"},
     .volumes_processed = 1000, .first = "SET.000", .last = "SET.999",
     .out_ends_with = "Volume numbers wrapped around to SET.000, which was already processed\n\nFound     1 error(s)!\n"},
};

INSTANTIATE_TEST_SUITE_P(Sets, VolumeWrap, testing::ValuesIn(CASES),
                         named_by<Case>([](const Case& c) { return c.name; }));

// Asked before each volume, a yes goes on past the wrap: the user may have changed the diskette.
TEST(VolumeWrapAsked, TheUserDecides) {
    TempDir d;
    write_endless_set(d, numbered("SET.O", 100, 2));
    ProcessOptions o;
    o.cwd = d.path;
    std::string answers;
    for (int i = 0; i < 101; ++i) answers += "y\n";
    o.stdin_data = answers + "n\n";
    const ProcessResult r = run_oku({"l", "-v", "set.o98"}, o);
    EXPECT_EQ(r.exit_code, 1);  // the next volume declined
    const std::vector<std::string> names = processed_archives(r.out);
    ASSERT_EQ(names.size(), 102u);
    EXPECT_EQ(names[100], "SET.O98");
    EXPECT_EQ(names[101], "SET.O99");
}

}  // namespace
}  // namespace okutest
