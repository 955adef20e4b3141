// Replays the inputs kept in tests/fuzz/regressions (inputs that once failed) and the listing
// target's corpus in tests/fuzz/corpus/list through whole listing runs, as the fuzz target does:
// each must end with one of the exit codes a listing can give (list_fuzz_case.hpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/list_fuzz_case.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

namespace fs = std::filesystem;

TEST(FuzzRegressions, EveryKeptInputEndsCleanly) {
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
        const InProcessResult r = run_in_process(okufuzz::list_fuzz_args(switches, d.file("FUZZ.OKU")));
        EXPECT_TRUE(okufuzz::list_fuzz_exit_code_allowed(r.exit_code)) << e.path() << " ended with " << r.exit_code;
        ++replayed;
    }
    EXPECT_GT(replayed, 100);
}

}  // namespace
}  // namespace okutest
