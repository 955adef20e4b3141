// DOS path to Linux path, with the case-insensitive lookup of components that do not exist as
// spelled. The lookup reads the component's directory (directory_picture.hpp) and keeps what it
// found, by the directory's path, while the directory keeps its identity and modification time.
#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <vector>

#include "platform/directory_picture.hpp"

namespace oku::platform {

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A directory's picture and which directory it showed.
struct KnownDirectory {
    dev_t device = 0;
    ino_t inode = 0;
    DirectoryPicture picture;
};

// By the directory's path as host_path forms it ("" for the working directory, else ending in '/').
std::unordered_map<std::string, KnownDirectory>& known_directories() {
    static std::unordered_map<std::string, KnownDirectory> known;
    return known;
}

// Directories known at most: a process that looks at ever new paths (runs made one after the other
// inside one process) reads them again rather than keep them all.
constexpr std::size_t KNOWN_DIRECTORIES_MAX = 256;

bool stat_directory(const std::string& dir, struct stat& st) {
    return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0;
}

// The spelling of name inside dir that equals it ignoring case, or "" when there is none.
std::string find_ignoring_case(const std::string& dir, std::string_view name) {
    struct stat st {};
    if (!stat_directory(dir, st)) return {};
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    if (known_directories().size() >= KNOWN_DIRECTORIES_MAX && known_directories().count(dir) == 0)
        known_directories().clear();
    KnownDirectory& k = known_directories()[dir];
    std::string spelling;
    if (k.device == st.st_dev && k.inode == st.st_ino && picture_is_current(k.picture, st)) {
        spelling = spelling_in(k.picture, fd, name);
    } else if (take_picture(k.picture, fd, st)) {
        k.device = st.st_dev;
        k.inode = st.st_ino;
        spelling = spelling_in(k.picture, fd, name);
    } else {
        known_directories().erase(dir);
    }
    ::close(fd);
    return spelling;
}

}  // namespace

void note_entry(const std::string& host, bool present) {
    const std::size_t slash = host.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
    const std::string name = host.substr(dir.size());
    const auto it = known_directories().find(dir);
    if (it == known_directories().end() || name.empty()) return;
    // Whether it is still the directory that was read is asked at the next look.
    note_in_picture(it->second.picture, name, present);
}

std::vector<std::string_view> path_components(std::string_view path) {
    const auto is_sep = [](char c) { return c == '\\' || c == '/'; };
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_sep(path[i])) ++i;
        std::size_t j = i;
        while (j < path.size() && !is_sep(path[j])) ++j;
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j;
    }
    return parts;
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

    const std::vector<std::string_view> parts = path_components(rest);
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
