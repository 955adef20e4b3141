// DOS wildcard matching, one pass over the pattern.
#include "platform/wildcard.hpp"

#include "platform/casemap.hpp"

namespace oku::platform {

bool dos_wildcard_match(std::string_view name, std::string_view pattern) {
    if (pattern == "*.*") return true;
    std::size_t p = 0;  // position in name
    std::size_t k = 0;  // position in pattern
    while (k < pattern.size()) {
        const char c = pattern[k];
        if (c == '*') {
            while (p < name.size() && name[p] != '.') ++p;
            while (k < pattern.size() && pattern[k] != '.') ++k;
            continue;
        }
        if (c == '.' && p == name.size()) {
            ++k;
            continue;
        }
        if (c == '?') {
            if (p < name.size() && name[p] != '.') ++p;
            ++k;
            continue;
        }
        if (p == name.size() ||
            upper_byte(static_cast<uint8_t>(name[p])) != upper_byte(static_cast<uint8_t>(c)))
            return false;
        ++p;
        ++k;
    }
    return p == name.size();
}

}  // namespace oku::platform
