// Directory pictures: one read of a directory by its descriptor, names by their case key.
#include "platform/directory_picture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "platform/casemap.hpp"
#include "platform/codepage.hpp"

namespace oku::platform {
namespace {

bool beyond_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return true;
    return false;
}

// The hash of a case key, never 0 (an empty slot).
uint64_t hash_of(const std::string& key) { return static_cast<uint64_t>(std::hash<std::string>{}(key)) | 1; }

constexpr std::size_t FIRST_SLOTS = 64;

void insert(KeyHashes& h, uint64_t value);

void grow(KeyHashes& h) {
    std::vector<uint64_t> old = std::move(h.slots);
    h.slots.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, 0);
    h.count = 0;
    for (uint64_t v : old)
        if (v != 0) insert(h, v);
}

void insert(KeyHashes& h, uint64_t value) {
    if ((h.count + 1) * 2 > h.slots.size()) grow(h);
    const std::size_t mask = h.slots.size() - 1;
    for (std::size_t i = value & mask;; i = (i + 1) & mask) {
        if (h.slots[i] == value) return;
        if (h.slots[i] == 0) {
            h.slots[i] = value;
            ++h.count;
            return;
        }
    }
}

bool contains(const KeyHashes& h, uint64_t value) {
    if (h.slots.empty()) return false;
    const std::size_t mask = h.slots.size() - 1;
    for (std::size_t i = value & mask; h.slots[i] != 0; i = (i + 1) & mask)
        if (h.slots[i] == value) return true;
    return false;
}

// Calls each(name) for every entry of the directory open as dir_fd; false when it cannot be read.
template <class Each>
bool read_directory(int dir_fd, Each each) {
    // The reading gets a descriptor of its own: closedir closes it.
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(d)) each(std::string_view(e->d_name));
    ::closedir(d);
    return true;
}

// The first in byte order of two spellings of one key.
void keep_first(std::string& kept, std::string_view spelling) {
    if (kept.empty() || spelling < kept) kept = std::string(spelling);
}

}  // namespace

std::string case_key(std::string_view name) {
    if (beyond_ascii(name))
        if (const std::optional<std::string> in_page = utf8_to_archive_text(name)) return upper_cased(*in_page);
    return upper_cased(name);
}

bool picture_is_current(DirectoryPicture& p, const struct stat& st) {
    if (!p.taken || p.code_page != selected_code_page()) return false;
    if (p.own_change) {
        p.modified = st.st_mtim;
        p.own_change = false;
        return true;
    }
    return p.modified.tv_sec == st.st_mtim.tv_sec && p.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool take_picture(DirectoryPicture& p, int dir_fd, const struct stat& st) {
    p = DirectoryPicture{};
    const bool read = read_directory(dir_fd, [&p](std::string_view name) { keep_first(p.found[case_key(name)], name); });
    if (!read) {
        p = DirectoryPicture{};
        return false;
    }
    // Looked at before it was read: a change during the read shows as a later modification.
    p.modified = st.st_mtim;
    p.code_page = selected_code_page();
    p.taken = true;
    return true;
}

std::string spelling_in(const DirectoryPicture& p, int dir_fd, std::string_view name) {
    const std::string key = case_key(name);
    if (const auto it = p.found.find(key); it != p.found.end()) return it->second;
    if (!contains(p.made, hash_of(key))) return {};
    // A name the program made since: the directory itself tells how it is spelled.
    std::string spelling;
    read_directory(dir_fd, [&](std::string_view entry) {
        if (case_key(entry) == key) keep_first(spelling, entry);
    });
    return spelling;
}

void note_in_picture(DirectoryPicture& p, std::string_view name, bool present) {
    if (!p.taken) return;
    if (p.code_page != selected_code_page()) {
        p = DirectoryPicture{};
        return;
    }
    const std::string key = case_key(name);
    if (present) {
        insert(p.made, hash_of(key));
    } else if (const auto it = p.found.find(key); it != p.found.end() && it->second == name) {
        // Another spelling of the key may remain: the directory is read again at the next look.
        p.found.erase(it);
        insert(p.made, hash_of(key));
    }
    p.own_change = true;
}

}  // namespace oku::platform
