// Directory pictures: one read of a directory by its descriptor, names by their case key.
#include "platform/directory_picture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

std::string case_key(std::string_view name) {
    if (beyond_ascii(name))
        if (const std::optional<std::string> in_page = utf8_to_archive_text(name)) return upper_cased(*in_page);
    return upper_cased(name);
}

bool picture_is_current(const DirectoryPicture& p, const struct stat& st) {
    return p.taken && p.modified.tv_sec == st.st_mtim.tv_sec && p.modified.tv_nsec == st.st_mtim.tv_nsec &&
           p.code_page == selected_code_page();
}

bool take_picture(DirectoryPicture& p, int dir_fd, const struct stat& st) {
    p.spellings.clear();
    p.taken = false;
    // The reading gets a descriptor of its own: closedir closes it.
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(d)) p.spellings[case_key(e->d_name)].insert(e->d_name);
    ::closedir(d);
    // Looked at before it was read: a change during the read shows as a later modification.
    p.modified = st.st_mtim;
    p.code_page = selected_code_page();
    p.taken = true;
    return true;
}

std::string spelling_in(const DirectoryPicture& p, std::string_view name) {
    const auto it = p.spellings.find(case_key(name));
    return it == p.spellings.end() ? std::string() : *it->second.begin();
}

void note_in_picture(DirectoryPicture& p, std::string_view name, bool present, const struct stat& st) {
    if (!p.taken) return;
    if (p.code_page != selected_code_page()) {
        p.taken = false;
        p.spellings.clear();
        return;
    }
    const std::string key = case_key(name);
    if (present) {
        p.spellings[key].insert(std::string(name));
    } else if (const auto known = p.spellings.find(key); known != p.spellings.end()) {
        known->second.erase(std::string(name));
        if (known->second.empty()) p.spellings.erase(known);
    }
    p.modified = st.st_mtim;
}

}  // namespace oku::platform
