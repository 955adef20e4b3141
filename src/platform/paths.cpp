// DOS path to Linux path, with the case-insensitive lookup of components that do not exist as
// spelled. The lookup reads the component's directory; among several names that differ only in
// case the first in byte order wins, so the choice does not depend on the directory's order.
//
// What a read of a directory found is kept, by the case key of each name, while the directory
// keeps its identity and modification time and the run keeps its code page, and the program's own
// creations and removals in it are added to what was found: so extracting many files into one
// directory reads it once, not once for every file. A change that another process makes between
// one of the program's own changes and the look at the directory just before it is not seen until
// the directory changes again.
//
// A name beyond ASCII that is UTF-8 (as extracted member names are) is compared in the run's code
// page, with that code page's case map, so that a member finds its earlier extraction however
// either is spelled.
#include "platform/paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <unordered_map>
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

// What two names that are the same name ignoring case have in common: the upper case of the name
// in the code page when it is UTF-8 beyond ASCII that the code page can hold, else of its bytes.
std::string case_key(std::string_view name) {
    if (beyond_ascii(name))
        if (const std::optional<std::string> in_page = utf8_to_archive_text(name)) return upper_cased(*in_page);
    return upper_cased(name);
}

// One directory as last read: its spellings by case key, while it is the same directory with the
// same modification time and the run reads names in the same code page.
struct DirectoryPicture {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    int code_page = 0;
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
           p.modified.tv_nsec == st.st_mtim.tv_nsec && p.code_page == selected_code_page();
}

void take_state(DirectoryPicture& p, const struct stat& st) {
    p.device = st.st_dev;
    p.inode = st.st_ino;
    p.modified = st.st_mtim;
    p.code_page = selected_code_page();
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
        while (const dirent* e = ::readdir(d)) p.spellings[case_key(e->d_name)].insert(e->d_name);
        ::closedir(d);
    }
    const auto it = p.spellings.find(case_key(name));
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
    if (!stat_directory(dir, st) || it->second.code_page != selected_code_page()) {
        pictures().erase(it);
        return;
    }
    DirectoryPicture& p = it->second;
    const std::string key = case_key(name);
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
