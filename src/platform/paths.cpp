// DOS path to Linux path, with the case-insensitive lookup of components that do not exist as
// spelled. The lookup reads the component's directory; among several names that differ only in
// case the first in byte order wins, so the choice does not depend on the directory's order.
//
// What a read of a directory found is kept, by upper-case form, while the directory keeps its
// identity and modification time, and the program's own creations and removals in it are added
// to what was found: so extracting many files into one directory reads it once, not once for
// every file. A change that another process makes between one of the program's own changes and
// the look at the directory just before it is not seen until the directory changes again.
#include "platform/paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <unordered_map>
#include <vector>

#include "platform/casemap.hpp"

namespace oku::platform {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// One directory as last read: its spellings by upper-case form, while it is the same directory
// with the same modification time.
struct DirectoryPicture {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::unordered_map<std::string, std::set<std::string>> spellings;
};

// By the directory's path as host_path forms it ("" for the working directory, else ending in '/').
std::unordered_map<std::string, DirectoryPicture>& pictures() {
    static std::unordered_map<std::string, DirectoryPicture> known;
    return known;
}

bool stat_directory(const std::string& dir, struct stat& st) {
    return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0;
}

bool is_current(const DirectoryPicture& p, const struct stat& st) {
    return p.device == st.st_dev && p.inode == st.st_ino && p.modified.tv_sec == st.st_mtim.tv_sec &&
           p.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void take_state(DirectoryPicture& p, const struct stat& st) {
    p.device = st.st_dev;
    p.inode = st.st_ino;
    p.modified = st.st_mtim;
}

// The spelling of name inside dir that equals it ignoring case, or "" when there is none.
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
    struct stat st {};
    if (!stat_directory(dir, st)) return {};
    DirectoryPicture& p = pictures()[dir];
    if (!is_current(p, st)) {
        // Looked at before it is read: a change during the read shows as a later modification.
        p.spellings.clear();
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (d == nullptr) {
            pictures().erase(dir);
            return {};
        }
        take_state(p, st);
        while (const dirent* e = ::readdir(d)) p.spellings[upper_cased(e->d_name)].insert(e->d_name);
        ::closedir(d);
    }
    const auto it = p.spellings.find(upper_cased(name));
    return it == p.spellings.end() ? std::string() : *it->second.begin();
}

}  // namespace

void note_entry(const std::string& host, bool present) {
    const std::size_t slash = host.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
    const std::string name = host.substr(dir.size());
    const auto it = pictures().find(dir);
    if (it == pictures().end() || name.empty()) return;
    struct stat st {};
    if (!stat_directory(dir, st)) {
        pictures().erase(it);
        return;
    }
    DirectoryPicture& p = it->second;
    const std::string key = upper_cased(name);
    if (present) {
        p.spellings[key].insert(name);
    } else if (const auto known = p.spellings.find(key); known != p.spellings.end()) {
        known->second.erase(name);
        if (known->second.empty()) p.spellings.erase(known);
    }
    take_state(p, st);
}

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
