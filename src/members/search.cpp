// The string search of command W.
#include "members/search.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "console/console.hpp"
#include "members/member_work.hpp"
#include "platform/casemap.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    SearchState& st = commands_of(run).search;
    const char sign = parameter.empty() ? 0 : parameter[0];
    if (sign != '+' && sign != '-') fatal_error(run, FatalText::InvalidParameterString, parameter);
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
    SearchState& st = commands_of(run).search;
    write_message(run, "Search for strings ignoring case (yes)? ");
    st.ignore_case = ask_question(run, OnEnter::Yes) == Answer::Yes;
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
    const SearchState& st = commands_of(run).search;
    std::size_t n = static_cast<uint16_t>(st.context_lines * CONTEXT_LINE_WIDTH);
    if (n > end) n = end;
    std::size_t start = p;
    if (n > CONTEXT_LINE_WIDTH) {
        print_paged(run, "----->\n");
        start = n / 2 < p ? p - n / 2 : 0;
    }
    const bool verbose = verbosity(run.settings) != Verbosity::Off;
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

// How common a byte is in the text people search (prose, source code, binaries), on a rough
// scale: the scan probes the rarest bytes of a string, so that few positions need a full compare.
constexpr std::array<uint16_t, 256> build_byte_weights() {
    std::array<uint16_t, 256> w{};
    for (auto& x : w) x = 3;
    constexpr struct { char c; uint16_t weight; } letters[] = {
        {'e', 120}, {'t', 90}, {'a', 80}, {'o', 75}, {'i', 70}, {'n', 70}, {'s', 63}, {'h', 60}, {'r', 60},
        {'d', 43},  {'l', 40}, {'c', 28}, {'u', 28}, {'m', 24}, {'w', 24}, {'f', 22}, {'g', 20}, {'y', 20},
        {'p', 19},  {'b', 15}, {'v', 10}, {'k', 8},  {'j', 2},  {'x', 2},  {'q', 1},  {'z', 1},
    };
    for (const auto& l : letters) {
        w[static_cast<uint8_t>(l.c)] = l.weight;
        w[static_cast<uint8_t>(l.c - 'a' + 'A')] = static_cast<uint16_t>(l.weight / 8 + 1);
    }
    for (int c = '0'; c <= '9'; ++c) w[static_cast<std::size_t>(c)] = 10;
    w[' '] = 180;
    w[0x00] = 150;
    w[0xFF] = 30;
    w['\n'] = 30;
    w['\r'] = 20;
    w['\t'] = 10;
    w['.'] = w[','] = w['_'] = 15;
    return w;
}
constexpr std::array<uint16_t, 256> BYTE_WEIGHTS = build_byte_weights();

// What one more byte value in a probe costs, in the weights above.
constexpr uint32_t EXTRA_VALUE_WEIGHT = 40;

// The probe for byte k of s: the bytes that match it, and their summed weight.
ByteProbe make_probe(const std::string& s, std::size_t k, bool ignore_case, uint32_t* weight) {
    ByteProbe probe;
    probe.offset = static_cast<uint32_t>(k);
    const auto target = static_cast<uint8_t>(s[k]);
    const std::array<uint8_t, 256>& upper = platform::upper_table();
    uint8_t matching[256];
    std::size_t n = 0;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        if ((ignore_case ? upper[byte] : byte) == target) matching[n++] = byte;
    }
    *weight = 0;
    for (std::size_t i = 0; i < n; ++i) *weight += BYTE_WEIGHTS[matching[i]];
    const bool letter_pair = ignore_case && target >= 'A' && target <= 'Z';
    if (letter_pair) {
        // Both cases in one compare: the letter with its 0x20 bit set.
        probe.fold_bit = 0x20;
        probe.values[probe.count++] = static_cast<uint8_t>(target | 0x20);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (letter_pair && (matching[i] | 0x20) == (target | 0x20)) continue;
        probe.values[probe.count++] = matching[i];
    }
    // Each further value costs the scan a compare at every position: prefer simple probes.
    *weight += EXTRA_VALUE_WEIGHT * (probe.count - 1u);
    return probe;
}

// The worst number of bytes that fold onto one byte must fit a probe: the 437 map is checked
// here, the maps of the other code pages fold at most one letter of their own onto a capital
// besides the ASCII pair (codepage.cpp keeps them so).
constexpr std::size_t most_bytes_folding_onto_one() {
    std::size_t most = 0;
    for (int t = 0; t < 256; ++t) {
        std::size_t n = 0;
        for (int b = 0; b < 256; ++b) n += platform::CP437_UPPER_TABLE[static_cast<std::size_t>(b)] == t;
        most = std::max(most, n);
    }
    return most;
}
static_assert(most_bytes_folding_onto_one() <= MAX_PROBE_VALUES, "a probe holds every byte that folds onto one");

SearchNeedle make_needle(const std::string& s, bool ignore_case) {
    SearchNeedle needle;
    uint32_t best = UINT32_MAX, next = UINT32_MAX;
    for (std::size_t k = 0; k < s.size(); ++k) {
        uint32_t weight = 0;
        const ByteProbe probe = make_probe(s, k, ignore_case, &weight);
        if (weight < best) {
            needle.second = needle.first;
            next = best;
            needle.first = probe;
            best = weight;
        } else if (weight < next) {
            needle.second = probe;
            next = weight;
        }
    }
    // A string of one byte is probed twice at the same place.
    if (needle.second.count == 0) needle.second = needle.first;
    return needle;
}

bool probe_matches(const ByteProbe& probe, uint8_t v) {
    if ((v | probe.fold_bit) == probe.values[0]) return true;
    for (std::size_t j = 1; j < probe.count; ++j)
        if (v == probe.values[j]) return true;
    return false;
}

// Whether the d bytes of text at p are the string (upper-cased first when case is ignored).
bool occurs_at(const uint8_t* text, const std::string& s, bool ignore_case) {
    const auto* needle = reinterpret_cast<const uint8_t*>(s.data());
    if (!ignore_case) return std::memcmp(text, needle, s.size()) == 0;
    const std::array<uint8_t, 256>& upper = platform::upper_table();
    for (std::size_t j = 0; j < s.size(); ++j)
        if (upper[text[j]] != needle[j]) return false;
    return true;
}

#if defined(__SSE2__)
constexpr std::size_t LANES = 16;

__m128i load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// The lanes of 16 text bytes that match a probe, as 0xFF bytes.
struct ProbeVector {
    __m128i fold_bit, first;
    __m128i others[MAX_PROBE_VALUES];
    std::size_t count;
    explicit ProbeVector(const ByteProbe& p) : count(p.count) {
        fold_bit = _mm_set1_epi8(static_cast<char>(p.fold_bit));
        first = _mm_set1_epi8(static_cast<char>(p.values[0]));
        for (std::size_t j = 1; j < p.count; ++j) others[j] = _mm_set1_epi8(static_cast<char>(p.values[j]));
    }
    __m128i match(const uint8_t* at) const {
        const __m128i v = load16(at);
        __m128i m = _mm_cmpeq_epi8(_mm_or_si128(v, fold_bit), first);
        for (std::size_t j = 1; j < count; ++j) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, others[j]));
        return m;
    }
};

// Candidates of 16 positions from p, as a bit mask, for probes of one value each.
struct SimpleProbes {
    __m128i fold_a, value_a, fold_b, value_b;
    const uint8_t* at_a;
    const uint8_t* at_b;
    SimpleProbes(const uint8_t* text, const ByteProbe& a, const ByteProbe& b)
        : fold_a(_mm_set1_epi8(static_cast<char>(a.fold_bit))),
          value_a(_mm_set1_epi8(static_cast<char>(a.values[0]))),
          fold_b(_mm_set1_epi8(static_cast<char>(b.fold_bit))),
          value_b(_mm_set1_epi8(static_cast<char>(b.values[0]))),
          at_a(text + a.offset),
          at_b(text + b.offset) {}
    __m128i match(std::size_t p) const {
        const __m128i ma = _mm_cmpeq_epi8(_mm_or_si128(load16(at_a + p), fold_a), value_a);
        const __m128i mb = _mm_cmpeq_epi8(_mm_or_si128(load16(at_b + p), fold_b), value_b);
        return _mm_and_si128(ma, mb);
    }
};
#endif

// Calls found(p) for every start position p in [first, last] of text where s occurs, upward.
// Every byte from first to last + d - 1 is text.
template <class Found>
void scan_for(const uint8_t* text, std::size_t first, std::size_t last, const std::string& s,
              const SearchNeedle& needle, bool ignore_case, Found&& found) {
    const ByteProbe& a = needle.first;
    const ByteProbe& b = needle.second;
    std::size_t p = first;
    const auto candidates = [&](unsigned bits, std::size_t from) {
        for (; bits != 0; bits &= bits - 1) {
            const std::size_t q = from + static_cast<std::size_t>(__builtin_ctz(bits));
            if (occurs_at(text + q, s, ignore_case)) found(q);
        }
    };
#if defined(__SSE2__)
    if (last - first + 1 >= 2 * LANES) {
        if (a.count == 1 && b.count == 1) {
            // The usual case: two probes of one compare each, 32 positions a step.
            const SimpleProbes probes(text, a, b);
            for (; p + 2 * LANES - 1 <= last; p += 2 * LANES) {
                const __m128i low = probes.match(p);
                const __m128i high = probes.match(p + LANES);
                if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) continue;
                candidates(static_cast<unsigned>(_mm_movemask_epi8(low)), p);
                candidates(static_cast<unsigned>(_mm_movemask_epi8(high)), p + LANES);
            }
        } else {
            const ProbeVector va(a), vb(b);
            for (; p + LANES - 1 <= last; p += LANES) {
                const __m128i m = _mm_and_si128(va.match(text + a.offset + p), vb.match(text + b.offset + p));
                candidates(static_cast<unsigned>(_mm_movemask_epi8(m)), p);
            }
        }
    }
#endif
    for (; p <= last; ++p) {
        if (probe_matches(a, text[p + a.offset]) && probe_matches(b, text[p + b.offset]) &&
            occurs_at(text + p, s, ignore_case))
            found(p);
    }
}

// Counts the occurrences of string i in stretch whose start lies in [first, last]; shows each
// one's context (from display, the same text in its original case) unless it ends inside text
// already shown by this call.
int32_t count_occurrences(Run& run, std::size_t i, const uint8_t* stretch, std::size_t first, std::size_t last,
                          std::size_t end) {
    const SearchState& st = commands_of(run).search;
    const std::string& s = st.strings[i];
    const std::size_t d = s.size();
    int32_t count = 0;
    bool shown_any = false;
    std::size_t shown_limit = 0;
    scan_for(stretch, first, last, s, st.needles[i], st.ignore_case, [&](std::size_t p) {
        ++count;
        if (st.context_lines != 0 && (!shown_any || p > shown_limit)) {
            const std::size_t shown = show_context(run, stretch, p, end);
            shown_any = true;
            shown_limit = p + shown >= d ? p + shown - d : 0;
        }
    });
    return count;
}

}  // namespace

void enter_search_strings(Run& run) {
    const Settings& s = run.settings;
    SearchState& st = commands_of(run).search;
    st = SearchState{};
    if (s.prompt_answer_given && !s.prompt_answer.empty())
        take_strings_from_parameter(run, s.prompt_answer);
    else
        ask_for_strings(run);
    if (st.strings.empty()) fatal_error(run, Fatal::NoStrings);
    std::size_t longest = 0;
    for (std::string& text : st.strings) {
        // Byte by byte, as the text it is looked for in.
        if (st.ignore_case) platform::upper_case_bytes(text);
        longest = std::max(longest, text.size());
    }
    if (st.context_lines != 0) run.settings.progress_switch = 1;  // as -i: no progress shown
    st.carry_capacity = std::max(SEARCH_CARRY_MIN, longest - 1);
    prepare_search(st);
}

void prepare_search(SearchState& st) {
    st.needles.clear();
    for (const std::string& text : st.strings) st.needles.push_back(make_needle(text, st.ignore_case));
    st.counts.assign(st.strings.size(), 0);
}

void start_member_search(Run& run) {
    SearchState& st = commands_of(run).search;
    std::fill(st.counts.begin(), st.counts.end(), 0);
    st.carry.clear();
}

void search_block(Run& run, std::span<const uint8_t> block) {
    SearchState& st = commands_of(run).search;
    const std::size_t length = block.size();
    const std::size_t carried = st.carry.size();
    const std::size_t taken = std::min(length, st.carry_capacity);

    // The joined stretch: the carried text and the first bytes of this block. Matching folds
    // case byte by byte, so every stretch is searched and shown as it is.
    std::string& joined = commands_of(run).search_joined;
    if (carried > 0) {
        joined.assign(st.carry);
        joined.append(reinterpret_cast<const char*>(block.data()), taken);
    }
    const auto* joined_text = reinterpret_cast<const uint8_t*>(joined.data());

    for (std::size_t i = 0; i < st.strings.size(); ++i) {
        const std::size_t d = st.strings[i].size();
        int32_t found = 0;
        // Occurrences that begin in the carried text and end in this block.
        if (carried > 0 && carried + taken >= d) {
            const std::size_t first = carried >= d ? carried - d + 1 : 0;
            const std::size_t last = std::min(carried - 1, carried + taken - d);
            if (first <= last) found += count_occurrences(run, i, joined_text, first, last, joined.size());
        }
        // Occurrences inside the block.
        if (length >= d) found += count_occurrences(run, i, block.data(), 0, length - d, length);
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
