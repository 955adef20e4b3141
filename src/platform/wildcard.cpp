// DOS wildcard matching, one pass over the pattern.
#include "platform/wildcard.hpp"

#include "platform/casemap.hpp"

namespace oku::platform {
namespace {

// With last_dot_only, '*' and '?' stop only at the name's last dot (not at a leading one);
// otherwise at every dot. With whole_characters (a name in the run's code page), a double-byte
// character is one character: '?' takes it whole, and it equals only the same character.
bool match(std::string_view name, std::string_view pattern, bool last_dot_only, bool whole_characters) {
    const auto length = [whole_characters](std::string_view text, std::size_t i) {
        return whole_characters ? char_length(text, i) : std::size_t{1};
    };
    if (pattern == "*.*") return true;
    std::size_t ext_dot = name.find_last_of('.');
    if (ext_dot == 0) ext_dot = std::string_view::npos;
    const auto stops_at = [&](std::size_t p) {
        return last_dot_only ? p == ext_dot : name[p] == '.';
    };
    std::size_t p = 0;  // position in name
    std::size_t k = 0;  // position in pattern
    while (k < pattern.size()) {
        const char c = pattern[k];
        if (c == '*') {
            while (p < name.size() && !stops_at(p)) p += length(name, p);
            while (k < pattern.size() && pattern[k] != '.') ++k;
            continue;
        }
        if (c == '.' && p == name.size()) {
            ++k;
            continue;
        }
        if (c == '?') {
            if (p < name.size() && !stops_at(p)) p += length(name, p);
            ++k;
            continue;
        }
        if (p == name.size()) return false;
        const std::size_t n = length(name, p);
        if (n != length(pattern, k)) return false;
        if (n == 2) {
            if (name.substr(p, 2) != pattern.substr(k, 2)) return false;
        } else if (upper_byte(static_cast<uint8_t>(name[p])) != upper_byte(static_cast<uint8_t>(c))) {
            return false;
        }
        p += n;
        k += n;
    }
    return p == name.size();
}

}  // namespace

bool dos_wildcard_match(std::string_view name, std::string_view pattern) { return match(name, pattern, false, true); }

bool host_wildcard_match(std::string_view name, std::string_view pattern) { return match(name, pattern, true, false); }

}  // namespace oku::platform
