// The string search of command W.
#include "members/search.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "platform/casemap.hpp"

namespace oku {
namespace {

constexpr std::size_t ANSWER_LINE_SIZE = 80;

// An unsigned number in C notation at the start of text (blanks first; 0x hexadecimal, a leading
// 0 octal, else decimal; a minus sign or no digits give 0). end receives where the digits end.
uint32_t parse_c_number(std::string_view text, std::size_t* end) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            base = 16;
            i += 2;
        }
    }
    uint32_t value = 0;
    const std::size_t first = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (d >= base) break;
        value = value * base + d;
    }
    if (end != nullptr) *end = i;
    return (i == first || negative) ? 0 : value;
}

void take_strings_from_parameter(Run& run, const std::string& parameter) {
    SearchState& st = run.search;
    const char sign = parameter.empty() ? 0 : parameter[0];
    if (sign != '+' && sign != '-') fatal_error(run, Fatal::InvalidParameterString, parameter.c_str());
    st.ignore_case = sign == '+';
    const std::string_view rest = std::string_view(parameter).substr(1);
    std::size_t end = 0;
    st.context_lines = static_cast<uint16_t>(parse_c_number(rest, &end));
    if (end >= rest.size()) return;
    const char delimiter = rest[end];
    std::size_t i = end + 1;
    while (i <= rest.size() && st.strings.size() < MAX_SEARCH_STRINGS) {
        std::size_t j = rest.find(delimiter, i);
        if (j == std::string_view::npos) j = rest.size();
        if (j > i) st.strings.emplace_back(rest.substr(i, j - i));
        i = j + 1;
    }
}

void ask_for_strings(Run& run) {
    SearchState& st = run.search;
    write_message(run, "Search for strings ignoring case (yes)? ");
    st.ignore_case = ask_question(run, 1) != 0;
    write_message(run, "Enter number of match context lines to display (0): ");
    std::string line;
    read_line(run, line, ANSWER_LINE_SIZE);
    st.context_lines = static_cast<uint16_t>(parse_c_number(line, nullptr));
    write_message(run, format_text("Enter up to %d search strings (C/R ends):\n", static_cast<int>(MAX_SEARCH_STRINGS)));
    for (std::size_t i = 1; i <= MAX_SEARCH_STRINGS; ++i) {
        write_message(run, format_text("%02d> ", static_cast<int>(i)));
        read_line(run, line, ANSWER_LINE_SIZE);
        if (line.empty()) break;
        st.strings.push_back(line);
    }
}

// Shows the text around an occurrence at p of the stretch [0, end); returns the characters
// shown from p on.
std::size_t show_context(Run& run, const uint8_t* display, std::size_t p, std::size_t end) {
    const SearchState& st = run.search;
    std::size_t n = static_cast<uint16_t>(st.context_lines * CONTEXT_LINE_WIDTH);
    if (n > end) n = end;
    std::size_t start = p;
    if (n > CONTEXT_LINE_WIDTH) {
        print_paged(run, "----->\n");
        start = n / 2 < p ? p - n / 2 : 0;
    }
    const bool verbose = run.settings.verbose_level != 0;
    std::size_t shown = 0;
    for (std::size_t i = start; i < end && shown < n; ++i, ++shown) {
        if (shown > 0 && shown % CONTEXT_LINE_WIDTH == 0) print_paged(run, "\n");
        const uint8_t c = display[i];
        const bool unshown = c < 0x20 || (!verbose && c > 0x7E);
        put_message_char(run, unshown ? '?' : static_cast<char>(c));
    }
    print_paged(run, "\n");
    return shown - (p - start);
}

// Counts the occurrences of s in stretch whose start lies in [first, last]; shows each one's
// context unless it ends inside text already shown by this call.
int32_t count_occurrences(Run& run, const std::string& s, const uint8_t* stretch, const uint8_t* display,
                          std::size_t first, std::size_t last, std::size_t end) {
    const std::size_t d = s.size();
    const auto* needle = reinterpret_cast<const uint8_t*>(s.data());
    int32_t count = 0;
    bool shown_any = false;
    std::size_t shown_limit = 0;
    std::size_t p = first;
    while (p <= last) {
        const void* hit = std::memchr(stretch + p, needle[0], last - p + 1);
        if (hit == nullptr) break;
        p = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - stretch);
        // Most candidates fail at their second byte: test it before the whole string.
        if ((d < 2 || stretch[p + 1] == needle[1]) && std::memcmp(stretch + p, needle, d) == 0) {
            ++count;
            if (run.search.context_lines != 0 && (!shown_any || p > shown_limit)) {
                const std::size_t shown = show_context(run, display, p, end);
                shown_any = true;
                shown_limit = p + shown >= d ? p + shown - d : 0;
            }
        }
        ++p;
    }
    return count;
}

}  // namespace

void enter_search_strings(Run& run) {
    const Settings& s = run.settings;
    SearchState& st = run.search;
    st = SearchState{};
    if (s.prompt_answer_given && !s.prompt_answer.empty())
        take_strings_from_parameter(run, s.prompt_answer);
    else
        ask_for_strings(run);
    if (st.strings.empty()) fatal_error(run, Fatal::NoStrings);
    std::size_t longest = 0;
    for (std::string& text : st.strings) {
        if (st.ignore_case) platform::upper_case_string(text);
        longest = std::max(longest, text.size());
    }
    if (st.context_lines != 0) run.settings.progress_style = 1;
    st.carry_capacity = std::max(SEARCH_CARRY_MIN, longest - 1);
    st.counts.assign(st.strings.size(), 0);
}

void start_member_search(Run& run) {
    SearchState& st = run.search;
    std::fill(st.counts.begin(), st.counts.end(), 0);
    st.carry.clear();
}

void search_block(Run& run, std::span<const uint8_t> block) {
    SearchState& st = run.search;
    const std::size_t length = block.size();
    const std::size_t carried = st.carry.size();
    const std::size_t taken = std::min(length, st.carry_capacity);

    // The joined stretch: the carried text and the first bytes of this block, in their original
    // case for display and folded for matching when case is ignored.
    std::string& joined = run.search_joined;
    joined.assign(st.carry);
    joined.append(reinterpret_cast<const char*>(block.data()), taken);
    const uint8_t* block_match = block.data();
    std::string& folded = run.search_folded;
    if (st.ignore_case) {
        folded.assign(reinterpret_cast<const char*>(block.data()), length);
        platform::upper_case_string(folded);
        block_match = reinterpret_cast<const uint8_t*>(folded.data());
    }
    std::string& joined_folded = run.search_joined_folded;
    const uint8_t* joined_match = reinterpret_cast<const uint8_t*>(joined.data());
    if (st.ignore_case && carried > 0) {
        joined_folded.assign(joined);
        platform::upper_case_string(joined_folded);
        joined_match = reinterpret_cast<const uint8_t*>(joined_folded.data());
    }
    const auto* joined_display = reinterpret_cast<const uint8_t*>(joined.data());

    for (std::size_t i = 0; i < st.strings.size(); ++i) {
        const std::string& s = st.strings[i];
        const std::size_t d = s.size();
        int32_t found = 0;
        // Occurrences that begin in the carried text and end in this block.
        if (carried > 0 && carried + taken >= d) {
            const std::size_t first = carried >= d ? carried - d + 1 : 0;
            const std::size_t last = std::min(carried - 1, carried + taken - d);
            if (first <= last)
                found += count_occurrences(run, s, joined_match, joined_display, first, last, joined.size());
        }
        // Occurrences inside the block.
        if (length >= d) found += count_occurrences(run, s, block_match, block.data(), 0, length - d, length);
        st.counts[i] += found;
    }

    // The new carry: the last bytes of the text so far, as many as the longest string needs.
    if (length >= st.carry_capacity) {
        st.carry.assign(reinterpret_cast<const char*>(block.data()) + length - st.carry_capacity, st.carry_capacity);
    } else {
        st.carry.append(reinterpret_cast<const char*>(block.data()), length);
        if (st.carry.size() > st.carry_capacity) st.carry.erase(0, st.carry.size() - st.carry_capacity);
    }
}

}  // namespace oku
