// Replays the inputs kept in tests/fuzz/regressions (inputs that once failed) and the listing
// target's corpus in tests/fuzz/corpus/list through whole listing runs, as the fuzz target does:
// each must end with one of the exit codes a listing can give (list_fuzz_case.hpp). The same runs
// with --json, on all that damage, must write nothing but valid JSON lines to standard output,
// show on standard error what the run shows without it, and end with the same code.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/list_fuzz_case.hpp"
#include "support/inprocess.hpp"
#include "support/json.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

// Every kept input of the listing target, with its switches and the archive written to a folder
// of its own: f(path, args) is called with the run's arguments.
int for_each_kept_input(const std::function<void(const fs::path&, const std::vector<std::string>&)>& f) {
    const fs::path fuzz = fs::path(OKU_TEST_DIR) / "fuzz";
    int replayed = 0;
    for (const fs::path& dir : {fuzz / "regressions", fuzz / "corpus" / "list"})
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".md") continue;
        const std::string input = read_file(e.path().string());
        if (input.empty()) continue;
        TempDir d;
        write_file(d.file("FUZZ.OKU"), std::string(okufuzz::list_fuzz_archive(input)));
        const auto switches = static_cast<std::uint8_t>(input[0]);
        f(e.path(), okufuzz::list_fuzz_args(switches, d.file("FUZZ.OKU")));
        ++replayed;
    }
    return replayed;
}

TEST(FuzzRegressions, EveryKeptInputEndsCleanly) {
    const int replayed = for_each_kept_input([](const fs::path& path, const std::vector<std::string>& args) {
        const InProcessResult r = run_in_process(args);
        EXPECT_TRUE(okufuzz::list_fuzz_exit_code_allowed(r.exit_code)) << path << " ended with " << r.exit_code;
    });
    EXPECT_GT(replayed, 100);
}

TEST(FuzzRegressions, EveryKeptInputGivesValidJsonLines) {
    const int replayed = for_each_kept_input([](const fs::path& path, const std::vector<std::string>& args) {
        const InProcessResult plain = run_in_process(args);
        std::vector<std::string> json_args = args;
        json_args.insert(json_args.begin(), "--json");
        const InProcessResult json = run_in_process(json_args);
        EXPECT_EQ(json.exit_code, plain.exit_code) << path;
        EXPECT_EQ(json.err, plain.out + plain.err) << path;
        std::string error;
        const auto lines = parse_json_lines(json.out, error);
        ASSERT_TRUE(lines.has_value()) << path << ": " << error;
        for (const JsonValue& line : *lines) {
            EXPECT_EQ(line["archive"].kind, JsonValue::Kind::String) << path;
            EXPECT_EQ(line["totals"]["members"].whole(), line["members"].items.size()) << path;
            EXPECT_EQ(line["complete"].kind, JsonValue::Kind::Bool) << path;
            EXPECT_TRUE(line["complete"].boolean || line.has("error") || plain.exit_code != 0) << path;
        }
    });
    EXPECT_GT(replayed, 100);
}

}  // namespace
}  // namespace okutest
