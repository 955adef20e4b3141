// DOS path to Linux path, with the case-insensitive lookup of components that do not exist as
// spelled. The lookup reads the component's directory; among several names that differ only in
// case the first in byte order wins, so the choice does not depend on the directory's order.
#include "platform/paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/casemap.hpp"

namespace oku::platform {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The spelling of name inside dir that equals it ignoring case, or "" when there is none.
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view candidate = e->d_name;
        if (equal_ignoring_case(candidate, name) && (best.empty() || candidate < best))
            best = candidate;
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
