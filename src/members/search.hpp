// The string search of command W: up to 20 strings, counted in each member's decoded text,
// optionally ignoring case and showing the text around each occurrence.
//
// Blocks arrive one after another; the last bytes of the text seen so far are carried into the
// next block, so an occurrence that straddles two blocks is found and counted once. The carry
// holds as many bytes as the longest string needs (at least 80), whatever the block sizes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace oku {

struct Run;

// Most strings a search takes.
constexpr std::size_t MAX_SEARCH_STRINGS = 20;
// Bytes carried from one block to the next at least.
constexpr std::size_t SEARCH_CARRY_MIN = 80;
// Width of a line of context.
constexpr std::size_t CONTEXT_LINE_WIDTH = 78;

struct SearchState {
    std::vector<std::string> strings;   // never empty strings; upper case when case is ignored
    bool ignore_case = false;
    uint16_t context_lines = 0;
    std::vector<int32_t> counts;        // per string, for the current member
    std::string carry;                  // the last bytes of the member's text so far
    std::size_t carry_capacity = SEARCH_CARRY_MIN;
};

// Asks for the strings (or takes them from -jq); "No strings were entered" or "Invalid parameter
// string: %s" end the run.
void enter_search_strings(Run& run);
// Starts a member: counts and carry cleared.
void start_member_search(Run& run);
// Counts (and shows) the occurrences in one block.
void search_block(Run& run, std::span<const uint8_t> block);

}  // namespace oku
