// Whole runs of the real program: start-up, the command line, and the ends of a run.
#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace okutest {
namespace {

TEST(Entry, NoArgumentsPrintsBannerAndNoHelp) {
    const ProcessResult r = run_oku({});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, banner() + "\nNo help\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace okutest
