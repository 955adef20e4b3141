// Output files over open(2) with O_NOFOLLOW and O_EXCL.
#include "platform/output.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/paths.hpp"

namespace oku::platform {
namespace {

bool is_link_at(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

OutputStatus open_output(File& f, std::string_view dos_path, std::string_view mode, OutputKind kind) {
    close_file(f);
    const OpenMode m = parse_open_mode(mode);
    const std::string host = host_path(dos_path);
    if (!m.valid || !m.write || host.empty()) return OutputStatus::Failed;

    int flags = O_CLOEXEC | O_NOFOLLOW | ((m.read && m.write) ? O_RDWR : O_WRONLY);
    if (m.append) flags |= O_APPEND;
    // An existing file first, never through a link; a new one exclusively, when the mode creates.
    // An exclusive output is only ever a new file.
    const bool exclusive = kind == OutputKind::Exclusive;
    if (exclusive && !m.create) return OutputStatus::Failed;
    int fd = exclusive ? -1 : ::open(host.c_str(), flags);
    if (exclusive || (fd < 0 && errno == ENOENT && m.create)) fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        // ELOOP: the path is a link; EEXIST after ENOENT: a dangling link (or one made meanwhile);
        // EEXIST of an exclusive open: whatever is there, a link only when it is one.
        const int error = errno;
        const bool link = error == ELOOP || is_link_at(host) || (error == EEXIST && !exclusive);
        return link ? OutputStatus::Link : OutputStatus::Failed;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool device = !regular && S_ISCHR(st.st_mode) && kind == OutputKind::Device;
    if (!regular && !device) {
        ::close(fd);
        return OutputStatus::Failed;
    }
    // The sharing mode: others may not write while this stream does.
    if (regular && m.deny_write && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OutputStatus::Failed;
    }
    // A file is cut only when it holds something: cutting a new, empty file would gain nothing
    // and makes some file systems write the file out at its close (their guard for files
    // replaced by truncation), which costs more than the whole extraction.
    if (regular && m.truncate && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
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

bool link_below(std::string_view dos_base, std::string_view dos_path) {
    const std::string host = host_path(dos_path);
    const std::string base = dos_base.empty() ? std::string() : host_path(dos_base);
    std::size_t from = base.size();
    if (host.compare(0, base.size(), base) != 0) from = 0;  // not below the base as resolved: check all
    for (std::size_t slash = host.find('/', from); slash != std::string::npos; slash = host.find('/', slash + 1))
        if (slash > 0 && is_link_at(host.substr(0, slash))) return true;
    return false;
}

}  // namespace oku::platform
