// DOS path to Linux path, with the case-insensitive lookup of components that do not exist as
// spelled. The lookup reads the component's directory; among several names that differ only in
// case the first in byte order wins, so the choice does not depend on the directory's order.
// A name beyond ASCII that is UTF-8 (as extracted member names are) is compared in the run's
// code page as well, with that code page's case map, so that a member finds its earlier
// extraction however either is spelled.
#include "platform/paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "platform/casemap.hpp"
#include "platform/codepage.hpp"

namespace oku::platform {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool beyond_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}

// A UTF-8 name in the code page, or nothing when it is no such name.
std::optional<std::string> in_code_page(std::string_view name) {
    if (!beyond_ascii(name)) return std::string(name);
    return utf8_to_archive_text(name);
}

// The spelling of name inside dir that equals it ignoring case, or "" when there is none.
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return {};
    const std::optional<std::string> name_key = in_code_page(name);
    const bool name_beyond_ascii = beyond_ascii(name);
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view candidate = e->d_name;
        bool equal = equal_ignoring_case(candidate, name);
        if (!equal && name_key && (name_beyond_ascii || beyond_ascii(candidate))) {
            const std::optional<std::string> key = in_code_page(candidate);
            equal = key && equal_ignoring_case(*key, *name_key);
        }
        if (equal && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(d);
    return best;
}

}  // namespace

std::string host_path(std::string_view dos_path) {
    std::string_view rest = dos_path;
    // A drive letter and its colon are dropped.
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
        rest.remove_prefix(2);
    if (rest.empty()) return dos_path.empty() ? std::string() : std::string(".");

    const auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    std::string out;
    if (is_sep(rest.front())) out = "/";

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        if (j > i) parts.push_back(rest.substr(i, j - i));
        i = j;
    }
    const bool trailing_sep = !parts.empty() && is_sep(rest.back());

    bool looking = true;  // once a component is missing, the rest cannot exist either
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string_view part = parts[k];
        std::string candidate = out + std::string(part);
        if (looking && part != "." && part != ".." && !exists(candidate)) {
            const std::string found = find_ignoring_case(out, part);
            if (found.empty())
                looking = false;
            else
                candidate = out + found;
        }
        out = candidate;
        if (k + 1 < parts.size() || trailing_sep) out += '/';
    }
    return out;
}

}  // namespace oku::platform
