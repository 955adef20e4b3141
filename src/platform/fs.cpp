// File-system services over POSIX calls.
#include "platform/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/casemap.hpp"
#include "platform/paths.hpp"
#include "platform/wildcard.hpp"

namespace oku::platform {
namespace {

// Trailing slashes are dropped first, except a lone "/", so "out/.cfg//" gives ".cfg" and "a"
// gives "a".
std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Every non-directory, device or FIFO included, gets the archive bit. Read-only looks only at the
// owner's write bit, so a 0464 file is read-only even though its group may write it.
uint16_t dos_attributes(const struct stat& st, std::string_view name) {
    uint16_t a = 0;
    if (S_ISDIR(st.st_mode))
        a |= DOS_DIRECTORY;
    else
        a |= DOS_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) a |= DOS_READ_ONLY;
    // ".profile" is hidden, while "." and ".." are not, so they are not filtered away as hidden by
    // find_files.
    if (!name.empty() && name.front() == '.' && name != "." && name != "..") a |= DOS_HIDDEN;
    return a;
}

std::optional<FileIdentity> file_identity(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    struct stat st {};
    // ::stat follows a symbolic link, so the identity is the target's, and a dangling link yields
    // nothing.
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<uint16_t> get_attributes(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    struct stat st {};
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
    // The name is taken from the host path, the spelling found on disk, so hidden is judged on the
    // real name.
    return dos_attributes(st, last_component(host));
}

unsigned permissions_with_attributes(unsigned permissions, uint16_t attributes) {
    // 0664 with read-only gives 0444. Without it, 0444 gives 0644: only the owner's write bit
    // comes back, never the group's or others'.
    if (attributes & DOS_READ_ONLY) return permissions & ~static_cast<unsigned>(S_IWUSR | S_IWGRP | S_IWOTH);
    return permissions | S_IWUSR;
}

bool set_file_attributes(File& f, uint16_t attributes) {
    struct stat st {};
    // 07777 keeps the setuid, setgid and sticky bits, so a later fchmod does not clear them.
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return set_file_attributes(f, attributes, st.st_mode & 07777);
}

bool set_file_attributes(File& f, uint16_t attributes, unsigned permissions) {
    const unsigned wanted = permissions_with_attributes(permissions, attributes);
    // When the wanted mode equals the current one, fchmod is never called, so a file the caller
    // may not chmod still succeeds when nothing changes.
    return wanted == permissions || ::fchmod(f.fd, static_cast<mode_t>(wanted)) == 0;
}

unsigned new_file_permissions() {
    // The mask is read by setting it: once, and put back at once.
    static const unsigned permissions = [] {
        // The static initialiser runs once per process, so a umask changed later is not seen. A
        // mask of 027 gives 0640.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return 0666u & ~static_cast<unsigned>(mask);
    }();
    return permissions;
}

bool make_directory(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    // 0777 leaves the final mode to the umask. note_entry then updates the case-insensitive
    // lookup's picture of the parent directory.
    if (host.empty() || ::mkdir(host.c_str(), 0777) != 0) return false;
    note_entry(host, true);
    return true;
}

bool delete_file(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    if (host.empty() || ::unlink(host.c_str()) != 0) return false;
    note_entry(host, false);
    return true;
}

bool file_in_use(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // An exclusive non-blocking flock fails while any other open file holds a flock lock, shared
    // or exclusive. A file that cannot be opened at all counts as not in use, and a lock gained
    // here is dropped by the close.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return busy;
}

uint32_t dos_timestamp_from_time(int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm {};
    // 0 is returned when the time cannot be broken down.
    if (::localtime_r(&t, &tm) == nullptr) return 0;
    int year = tm.tm_year + 1900;
    // Years are clamped to the DOS range: 1975 becomes 1980-01-01 00:00:00, while 2150-06-01 keeps
    // its month and day as 2107-06-01.
    if (year < 1980) return make_dos_timestamp(1980, 1, 1, 0, 0, 0);  // the earliest DOS date
    if (year > 2107) year = 2107;
    return make_dos_timestamp(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int64_t time_from_dos_timestamp(uint32_t ts) {
    const DosDateTime d = unpack_dos_timestamp(ts);
    std::tm tm {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // -1 lets mktime decide whether daylight saving applies. It returns -1 when the time cannot be
    // represented, which set_file_timestamp checks.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

std::optional<uint32_t> get_file_timestamp(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    struct stat st {};
    if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
    return dos_timestamp_from_time(st.st_mtime);
}

bool set_file_timestamp(File& f, uint32_t dos_timestamp) {
    // Buffered data is flushed first, because a later write would set the modification time again.
    if (f.fd < 0 || !flush_file(f)) return false;
    const int64_t t = time_from_dos_timestamp(dos_timestamp);
    if (t == -1) return false;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(t);
    times[0].tv_nsec = 0;
    // The access time is set to the same value as the modification time.
    times[1] = times[0];
    return ::futimens(f.fd, times) == 0;
}

std::vector<FindEntry> find_files(std::string_view dos_pattern, uint16_t attribute_mask) {
    std::vector<FindEntry> found;
    // Split the pattern at its last separator (or the drive's colon).
    std::size_t cut = dos_pattern.find_last_of("\\/:");
    // "C:\OUT\*.TXT" splits into "C:\OUT\" and "*.TXT", and "C:*.*" into "C:" and "*.*". host_path
    // turns "C:" into ".".
    const std::string_view dir = cut == std::string_view::npos ? std::string_view() : dos_pattern.substr(0, cut + 1);
    const std::string_view name_pattern = cut == std::string_view::npos ? dos_pattern : dos_pattern.substr(cut + 1);
    // A pattern that ends in a separator names no entries, so nothing is found.
    if (name_pattern.empty()) return found;

    std::string host_dir = dir.empty() ? std::string() : host_path(dir);
    if (!dir.empty() && host_dir.empty()) return found;
    DIR* d = ::opendir(host_dir.empty() ? "." : host_dir.c_str());
    if (d == nullptr) return found;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (!host_wildcard_match(name, name_pattern)) continue;
        struct stat st {};
        // Flag 0 follows links, so a dangling link fails here and is skipped. Sockets, FIFOs and
        // devices are dropped on the next line.
        if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        const uint16_t a = dos_attributes(st, name);
        if ((a & DOS_DIRECTORY) && !(attribute_mask & DOS_DIRECTORY)) continue;
        if ((a & DOS_HIDDEN) && !(attribute_mask & DOS_HIDDEN)) continue;
        // Some file systems report DT_UNKNOWN, so the entry itself is then examined without
        // following links.
        bool link = e->d_type == DT_LNK;
        struct stat own {};
        if (e->d_type == DT_UNKNOWN && ::fstatat(dfd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0)
            link = S_ISLNK(own.st_mode);
        found.push_back({std::string(name), a, link,
                         FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}});
    }
    ::closedir(d);
    // Directory order means nothing on Linux: names come in the order of their upper case.
    std::sort(found.begin(), found.end(), [](const FindEntry& a, const FindEntry& b) {
        // Each comparison builds both keys anew. Equal upper-case keys fall back to raw bytes, so
        // "A.TXT" sorts before "a.txt".
        const auto key = [](const std::string& n) {
            std::string k = n;
            for (char& ch : k) ch = static_cast<char>(upper_byte(static_cast<uint8_t>(ch)));
            return k;
        };
        const std::string ka = key(a.name), kb = key(b.name);
        return ka != kb ? ka < kb : a.name < b.name;
    });
    return found;
}

namespace {

// The nearest existing directory at or above the path.
std::string existing_base(std::string_view dos_path) {
    // "/OUT/NEW/X", with only "/OUT" existing, walks up to "/OUT". A relative name without a slash
    // falls back to ".", and the root stays "/".
    std::string host = host_path(dos_path);
    struct stat st {};
    for (;;) {
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        if (host.empty()) return std::string(1, '.');
        if (::stat(host.c_str(), &st) == 0) return host;
        const auto slash = host.rfind('/');
        if (slash == std::string::npos) return std::string(1, '.');
        host.resize(slash == 0 ? 1 : slash);
    }
}

}  // namespace

std::optional<uint64_t> free_space(std::string_view dos_path) {
    struct statvfs vfs {};
    if (::statvfs(existing_base(dos_path).c_str(), &vfs) != 0) return std::nullopt;
    // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize. The
    // product is formed in 64 bits.
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::optional<uint32_t> allocation_unit(std::string_view dos_path) {
    struct statvfs vfs {};
    // A block size of 0 is treated as unmeasurable.
    if (::statvfs(existing_base(dos_path).c_str(), &vfs) != 0 || vfs.f_bsize == 0) return std::nullopt;
    return static_cast<uint32_t>(vfs.f_bsize);
}

}  // namespace oku::platform
