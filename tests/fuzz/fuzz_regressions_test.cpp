// Replays the inputs kept in tests/fuzz/regressions (inputs that once failed) and the listing
// target's corpus in tests/fuzz/corpus/list through whole listing runs, as the fuzz target does:
// each must end with one of the exit codes a listing can give.
#include <gtest/gtest.h>

#include <filesystem>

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
        write_file(d.file("FUZZ.OKU"), input.substr(1));
        std::vector<std::string> args;
        if (input[0] & 1) args.push_back("-jr");
        if (input[0] & 4) args.push_back("-v");
        if (input[0] & 8) args.push_back("-y");
        args.push_back((input[0] & 2) ? "v" : "l");
        args.push_back(d.file("FUZZ.OKU"));
        const InProcessResult r = run_in_process(args);
        EXPECT_TRUE(r.exit_code >= 0 && r.exit_code <= 6 && r.exit_code != 5) << e.path() << " ended with " << r.exit_code;
        ++replayed;
    }
    EXPECT_GT(replayed, 100);
}

}  // namespace
}  // namespace okutest
