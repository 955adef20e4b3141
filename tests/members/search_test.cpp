// The string search of W block by block, against a plain count over the whole text: every
// occurrence is counted once wherever the block boundaries fall (inside a block, at its end,
// straddling two or more blocks, blocks of one byte), overlapping occurrences each count, case is
// folded by the country case map, and strings longer than the 80-byte carry are found across
// blocks too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "members/search.hpp"
#include "members/member_work.hpp"
#include "platform/casemap.hpp"
#include "support/inprocess.hpp"

namespace okutest {
namespace {

// Occurrences of s in text, one start position after another.
int32_t plain_count(const std::string& text, const std::string& s, bool ignore_case) {
    const std::string t = ignore_case ? oku::platform::upper_cased(text) : text;
    int32_t n = 0;
    for (std::size_t p = 0; p + s.size() <= t.size(); ++p) n += t.compare(p, s.size(), s) == 0;
    return n;
}

// Searches text for the strings, handed over in blocks of the given sizes (the last size repeats).
std::vector<int32_t> search_in_blocks(const std::string& text, std::vector<std::string> strings, bool ignore_case,
                                      const std::vector<std::size_t>& sizes) {
    CapturedRun c;
    oku::Run& run = *c.run;
    oku::SearchState& st = commands_of(run).search;
    st.ignore_case = ignore_case;
    std::size_t longest = 0;
    for (std::string& s : strings) {
        if (ignore_case) oku::platform::upper_case_string(s);
        longest = std::max(longest, s.size());
    }
    st.strings = strings;
    st.carry_capacity = std::max(oku::SEARCH_CARRY_MIN, longest - 1);
    oku::prepare_search(st);
    oku::start_member_search(run);
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
        const std::size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], text.size() - at);
        oku::search_block(run, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()) + at, n));
        at += n;
    }
    return st.counts;
}

std::vector<int32_t> plain_counts(const std::string& text, const std::vector<std::string>& strings, bool ignore_case) {
    std::vector<int32_t> counts;
    for (std::string s : strings) {
        if (ignore_case) oku::platform::upper_case_string(s);
        counts.push_back(plain_count(text, s, ignore_case));
    }
    return counts;
}

struct FixedCase {
    const char* name;
    std::string text;
    std::vector<std::string> strings;
    bool ignore_case;
    std::vector<std::size_t> sizes;
    std::vector<int32_t> expected;
};

class FixedSearch : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedSearch, Counts) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(search_in_blocks(c.text, c.strings, c.ignore_case, c.sizes), c.expected);
}

const std::string LONG_STRING = std::string(100, 'x') + "END";

const FixedCase FIXED_CASES[] = {
    {.name = "whole_text_is_the_string", .text = "needle", .strings = {"needle"}, .ignore_case = false,
     .sizes = {26624}, .expected = {1}},
    {.name = "three_letters_two_overlapping", .text = "aaa", .strings = {"aa"}, .ignore_case = false, .sizes = {26624},
     .expected = {2}},
    {.name = "at_the_end_of_a_block", .text = "xxneedle" + std::string(10, '-'), .strings = {"needle"},
     .ignore_case = false, .sizes = {8, 26624}, .expected = {1}},
    {.name = "straddling_two_blocks", .text = "xxxneedlexxx", .strings = {"needle"}, .ignore_case = false,
     .sizes = {6, 26624}, .expected = {1}},
    {.name = "first_chunk_of_one_byte", .text = "needle", .strings = {"needle"}, .ignore_case = false,
     .sizes = {1, 26624}, .expected = {1}},
    {.name = "string_longer_than_the_first_chunk", .text = "ab" + std::string(50, '.'), .strings = {"abcdef"},
     .ignore_case = false, .sizes = {1, 26624}, .expected = {0}},
    {.name = "over_many_one_byte_blocks", .text = "..needle..", .strings = {"needle"}, .ignore_case = false,
     .sizes = {1}, .expected = {1}},
    {.name = "case_ignored", .text = "Needle NEEDLE needle", .strings = {"nEEdle"}, .ignore_case = true,
     .sizes = {26624}, .expected = {3}},
    {.name = "case_kept", .text = "Needle NEEDLE needle", .strings = {"needle"}, .ignore_case = false, .sizes = {26624},
     .expected = {1}},
    {.name = "accented_letters_fold", .text = "\x82t\x90t\x45t", .strings = {"et"}, .ignore_case = true, .sizes = {2},
     .expected = {2}},
    {.name = "longer_than_the_carry_across_blocks", .text = std::string(10, '.') + LONG_STRING + "..",
     .strings = {LONG_STRING}, .ignore_case = true, .sizes = {60}, .expected = {1}},
    {.name = "several_strings_in_order", .text = "one two three two", .strings = {"two", "three", "four"},
     .ignore_case = false, .sizes = {5}, .expected = {2, 1, 0}},
};

INSTANTIATE_TEST_SUITE_P(Table, FixedSearch, testing::ValuesIn(FIXED_CASES),
                         [](const testing::TestParamInfo<FixedCase>& param) { return std::string(param.param.name); });

// Random texts from a small alphabet (letters in both cases, accented letters, blanks, zero
// bytes), so that candidates are frequent, against the plain count, for many block splits.
TEST(RandomSearch, MatchesPlainCount) {
    std::mt19937 rng(1234);
    const std::string alphabet = std::string("aAbBeE \x82\x88\x90\x81\x9A", 13) + std::string(1, '\0');
    const auto random_text = [&](std::size_t n) {
        std::string t(n, ' ');
        for (char& ch : t) ch = alphabet[rng() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 200; ++round) {
        const std::string text = random_text(20 + rng() % 3000);
        std::vector<std::string> strings;
        const int count = 1 + static_cast<int>(rng() % 5);
        for (int i = 0; i < count; ++i) {
            const std::size_t length = round % 10 == 0 ? 82 + rng() % 40 : 1 + rng() % 4;
            if (length > 5) {
                // A long string taken from the text itself, so that it occurs.
                const std::size_t from = rng() % (text.size() - std::min(text.size(), length) + 1);
                strings.push_back(text.substr(from, length));
            } else {
                strings.push_back(random_text(length));
            }
        }
        const bool ignore_case = rng() % 2 == 0;
        std::vector<std::size_t> sizes{1 + rng() % 7, 1 + rng() % 200, 1 + rng() % 1000, 26624};
        EXPECT_EQ(search_in_blocks(text, strings, ignore_case, sizes), plain_counts(text, strings, ignore_case))
            << "round " << round;
    }
}

}  // namespace
}  // namespace okutest
