// The number form of switch parameters.
#include "run/settings.hpp"

#include <algorithm>
#include <climits>

namespace oku {

// The 64-bit value is clamped to the int32 range, so "99999999999" gives 2147483647 and
// "-99999999999" gives INT32_MIN rather than wrapping.
int32_t parse_switch_number(std::string_view text, std::size_t* end) {
    return static_cast<int32_t>(std::clamp<int64_t>(wide_switch_number(text, end), INT32_MIN, INT32_MAX));
}

int64_t wide_switch_number(std::string_view text, std::size_t* end) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits stop counting once n reaches INT64_MAX / 100, so n never overflows and its
        // negation stays in range, while the loop still consumes every digit for end.
        if (n < INT64_MAX / 100) n = n * 10 + (text[i] - '0');
        ++i;
    }
    if (end) *end = i;
    return negative ? -n : n;
}

}  // namespace oku
