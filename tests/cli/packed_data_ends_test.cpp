// Packed members that declare far more than their data holds: a few bytes packed with method 1
// and with method 4, each under an original_size near 4 GiB. Whatever the command, the member is
// given up with "Bad file data, " and "CRC error!" (exit code 3) long before gigabytes are decoded,
// the run goes on with the next member, and extraction leaves nothing large behind (with -jr what
// was decoded is kept: whole blocks only).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t DECLARED = 0xFFFFFF00;
// Whole blocks of 26624 bytes the decoders may hand on before they find the data used up: zero
// bits past a method 1-3 member decode as blocks of 65536 zero literals, 7 bytes each.
constexpr uintmax_t KEPT_AT_MOST = 1 << 20;

std::string archive() {
    Archive a;
    for (const auto& [name, method] : {std::pair{"HUFF.BIN", 1}, std::pair{"FAST.BIN", 4}}) {
        Header m = packed_member(name, "a few bytes of data", method);
        m.original_size = DECLARED;
        a.members.push_back(m);
    }
    a.members.push_back(stored_member("AFTER.TXT", "after\n"));
    return build(a);
}

struct CommandCase {
    const char* name;
    std::vector<std::string> args;  // before the archive's name
    bool keeps_damaged;             // -jr: the damaged members stay on disk
};

class DeclaredFarMore : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DeclaredFarMore, EndsQuicklyWithBadDataAndACrcError) {
    const CommandCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("HUGE.OKU"), archive());
    ProcessOptions options;
    options.cwd = dir.path;
    options.timeout_seconds = 10;
    std::vector<std::string> args = c.args;
    args.push_back("HUGE.OKU");
    const ProcessResult r = run_oku(args, options);
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    // p prints the members to standard output and its messages to standard error.
    const std::string& messages = args[0] == "p" ? r.err : r.out;
    const std::string verdict = "Bad file data, CRC error!";
    const std::size_t first = messages.find(verdict);
    ASSERT_NE(first, std::string::npos) << messages;
    EXPECT_NE(messages.find(verdict, first + 1), std::string::npos) << "one verdict for each packed member";
    EXPECT_NE(messages.find("CRC OK"), std::string::npos) << "the member after them";
    EXPECT_LT(r.out.size(), 2 * KEPT_AT_MOST) << "printed more than the blocks decoded";
    for (const char* name : {"HUFF.BIN", "FAST.BIN"}) {
        const std::string path = dir.file(name);
        if (args[0] != "e" || !c.keeps_damaged) {
            EXPECT_FALSE(exists(path)) << name;
            continue;
        }
        ASSERT_TRUE(exists(path)) << name;
        const uintmax_t size = fs::file_size(path);
        EXPECT_LE(size, KEPT_AT_MOST) << name;
        EXPECT_EQ(size % 26624, 0u) << name << " kept a partial block";
    }
    if (args[0] == "e") {
        EXPECT_EQ(read_file(dir.file("AFTER.TXT")), "after\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, DeclaredFarMore,
                         ::testing::Values(CommandCase{"Test", {"t"}, false}, CommandCase{"Print", {"p"}, false},
                                           CommandCase{"Extract", {"e", "-y"}, false},
                                           CommandCase{"ExtractKeepingDamaged", {"e", "-y", "-jr"}, true}),
                         [](const ::testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace okutest
