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

// The bytes of the text that match one byte of a string: with case ignored, every byte whose
// upper case is the string's byte (an ASCII letter in either case, and the accented letters the
// country case map folds onto it). A text byte v matches when (v | fold_bit) == values[0] or v
// equals one of the other values.
constexpr std::size_t MAX_PROBE_VALUES = 8;
struct ByteProbe {
    uint32_t offset = 0;       // in the string
    uint8_t fold_bit = 0;      // 0x20 when values[0] stands for both cases of an ASCII letter
    uint8_t count = 0;         // values in use; 0: no probe
    uint8_t values[MAX_PROBE_VALUES] = {};
};

// How the text is scanned for one string: candidates are the positions where two of its bytes
// (the two least common, by their usual frequency in text and programs) match; each candidate is
// then compared in full.
struct SearchNeedle {
    ByteProbe first;
    ByteProbe second;          // the first again for a string of one byte
};

struct SearchState {
    std::vector<std::string> strings;   // never empty strings; upper case when case is ignored
    std::vector<SearchNeedle> needles;  // one per string
    bool ignore_case = false;
    uint16_t context_lines = 0;
    std::vector<int32_t> counts;        // per string, for the current member
    std::string carry;                  // the last bytes of the member's text so far
    std::size_t carry_capacity = SEARCH_CARRY_MIN;
};

// Asks for the strings (or takes them from -jq); "No strings were entered" or "Invalid parameter
// string: %s" end the run.
void enter_search_strings(Run& run);
// Prepares the scan of each string (done by enter_search_strings; tests that fill the state
// themselves call it).
void prepare_search(SearchState& st);
// Starts a member: counts and carry cleared.
void start_member_search(Run& run);
// Counts (and shows) the occurrences in one block.
void search_block(Run& run, std::span<const uint8_t> block);

}  // namespace oku
