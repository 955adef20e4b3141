// Readable, stable names for parameterised test cases: gtest shows "Suite/Test/NAME" instead of a
// byte dump of the case, so test lists read like the behaviour they check and stay the same from
// run to run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace okutest {

// The text made into a test name: letters and digits kept, a few symbols spelled out, everything
// else one '_'; the case's index follows, so two cases with the same text stay apart.
std::string case_name(std::string_view text, std::size_t index);

// A name generator for INSTANTIATE_TEST_SUITE_P that names each case by describe(case).
template <class Case, class Describe>
auto named_by(Describe describe) {
    return [describe](const testing::TestParamInfo<Case>& info) { return case_name(describe(info.param), info.index); };
}

}  // namespace okutest
