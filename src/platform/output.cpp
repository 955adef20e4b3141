// Output files over open(2) with O_NOFOLLOW and O_EXCL.
#include "platform/output.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace oku::platform {
namespace {

// An open that finds its file made or removed by another process between its steps starts
// again, at most this often.
constexpr int OPEN_ATTEMPTS = 4;

bool is_link_at(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A file other than a regular one that may be written: a character device or a FIFO, when the
// caller allows them.
bool special_allowed(const struct stat& st, bool allow_special) {
    return allow_special && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// Makes the open descriptor the stream's, or closes it: only a regular file or an allowed
// special file is written; a regular one is locked as the sharing mode says, and cut for "w"
// unless this open created it.
OutputStatus adopt(File& f, int fd, const OpenMode& m, bool allow_special, bool created) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular && !special_allowed(st, allow_special)) {
        ::close(fd);
        return OutputStatus::Failed;
    }
    // The sharing mode: others may not write while this stream does.
    if (regular && m.deny_write && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OutputStatus::Failed;
    }
    if (regular && m.truncate && !created && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return OutputStatus::Failed;
    }
    attach_fd(f, fd, m.read, true);
    f.owns_fd = true;
    f.text = !m.binary;
    f.append = m.append;
    if (m.append) f.buffer_offset = ::lseek(fd, 0, SEEK_END);
    return OutputStatus::Opened;
}

}  // namespace

OutputStatus open_output(File& f, std::string_view dos_path, std::string_view mode, OutputKind kind) {
    close_file(f);
    const OpenMode m = parse_open_mode(mode);
    const std::string host = host_path(dos_path);
    if (!m.valid || !m.write || host.empty()) return OutputStatus::Failed;
    const bool allow_special = kind == OutputKind::Special;
    const bool exclusive = kind == OutputKind::Exclusive;
    if (exclusive && !m.create) return OutputStatus::Failed;
    const int access = O_CLOEXEC | O_NOFOLLOW | (m.read ? O_RDWR : O_WRONLY) | (m.append ? O_APPEND : 0);

    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        if (break_pending()) return OutputStatus::Interrupted;
        if (m.create) {
            // A new file is made here and now, or not at all (O_EXCL refuses a link too).
            const int fd = ::open(host.c_str(), access | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                note_entry(host, true);
                return adopt(f, fd, m, allow_special, true);
            }
            if (errno == EINTR) continue;
            if (errno != EEXIST) return OutputStatus::Failed;
            if (exclusive) return is_link_at(host) ? OutputStatus::Link : OutputStatus::Failed;
        }
        // Something is there: a link is refused, and so is a special file the caller does not
        // allow, before it is opened. The descriptor is checked again.
        struct stat st {};
        if (::lstat(host.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return OutputStatus::Link;
            if (!S_ISREG(st.st_mode) && !special_allowed(st, allow_special)) return OutputStatus::Failed;
        }
        // Opened where it is: no link followed, and no wait for a FIFO's reader yet.
        int fd = ::open(host.c_str(), access | O_NONBLOCK);
        if (fd < 0 && errno == ENXIO && allow_special) fd = open_descriptor(host, access);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return adopt(f, fd, m, allow_special, false);
        }
        if (errno == EINTR) return OutputStatus::Interrupted;
        if (errno == ENOENT && m.create) continue;  // removed in between: made anew
        if (errno == ELOOP && is_link_at(host)) return OutputStatus::Link;
        return OutputStatus::Failed;
    }
    return OutputStatus::Failed;
}

PathKind path_kind(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    struct stat st {};
    if (host.empty() || ::lstat(host.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    if (S_ISCHR(st.st_mode)) return PathKind::Device;
    if (S_ISLNK(st.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

bool is_link(std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    return !host.empty() && is_link_at(host);
}

}  // namespace oku::platform
