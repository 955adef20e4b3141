// Buffered streams over POSIX descriptors. One buffer serves reading and writing: while bytes
// wait to be written the read window is empty, and a write after reads first moves the
// descriptor to the logical position.
#include "platform/file.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/console.hpp"
#include "platform/paths.hpp"

namespace oku::platform {

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close_file(*this);
        fd = std::exchange(other.fd, -1);
        owns_fd = other.owns_fd;
        readable = other.readable;
        writable = other.writable;
        append = other.append;
        text = other.text;
        at_eof = other.at_eof;
        failed = other.failed;
        interrupted = other.interrupted;
        may_block = other.may_block;
        buffer = std::move(other.buffer);
        read_pos = std::exchange(other.read_pos, 0);
        read_len = std::exchange(other.read_len, 0);
        write_len = std::exchange(other.write_len, 0);
        buffer_offset = std::exchange(other.buffer_offset, 0);
    }
    return *this;
}

File::~File() { close_file(*this); }

OpenMode parse_open_mode(std::string_view mode) {
    OpenMode m;
    if (mode.empty()) return m;
    const bool plus = (mode.size() > 1 && mode[1] == '+') || (mode.size() > 2 && mode[2] == '+');
    m.binary = (mode.size() > 1 && mode[1] == 'b') || (mode.size() > 2 && mode[2] == 'b');
    switch (mode[0]) {
    case 'r':
        m.read = true;
        m.write = plus;
        break;
    case 'w':
        m.write = true;
        m.read = plus;
        m.create = m.truncate = true;
        break;
    case 'a':
        m.write = m.append = m.create = true;
        m.read = plus;
        break;
    default:
        return m;
    }
    m.deny_write = plus || mode[0] != 'r';
    m.valid = true;
    return m;
}

namespace {

// A descriptor that may block takes at most this much in one write once it reports room: a pipe
// then takes it without waiting, so a wait can only happen where a break can end it.
constexpr std::size_t BLOCKING_WRITE_CHUNK = PIPE_BUF;
// Once a break is pending, a write waits this long for a descriptor to take more: a reader that
// is alive drains a pipe within it; one that never reads does not hold up the end of the run.
constexpr int BREAK_WRITE_WAIT_MS = 100;

void reset_state(File& f) {
    f.read_pos = f.read_len = f.write_len = 0;
    f.buffer_offset = 0;
    f.at_eof = f.failed = f.interrupted = false;
}

// Pipes, sockets and terminals: their reads and writes can wait for another process.
bool may_block(int fd, const struct stat& st) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(fd) == 1;
}

bool write_all(File& f, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        std::size_t chunk = n;
        if (f.may_block) {
            if (!break_pending()) wait_ready(f.fd, true);
            // With a break pending, a descriptor that takes nothing within a moment is given up.
            if (break_pending() && (f.interrupted || !wait_writable_for(f.fd, BREAK_WRITE_WAIT_MS))) {
                f.interrupted = true;
                return false;
            }
            chunk = std::min(n, BLOCKING_WRITE_CHUNK);
        }
        const ssize_t w = ::write(f.fd, p, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) note_output_closed();  // the reader has gone (SIGPIPE is ignored)
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Leaves the read state: the descriptor moves back to the logical position.
void drop_read_window(File& f) {
    if (f.read_len == 0 && f.read_pos == 0) return;
    const int64_t logical = f.buffer_offset + static_cast<int64_t>(f.read_pos);
    if (f.read_pos != f.read_len) ::lseek(f.fd, logical, SEEK_SET);
    f.buffer_offset = logical;
    f.read_pos = f.read_len = 0;
}

// Reads what is there; 0 at the end, on an error, or when a break ended a wait (interrupted).
std::size_t read_some(File& f, uint8_t* p, std::size_t n) {
    for (;;) {
        if (f.may_block && !wait_ready(f.fd, false)) {
            f.interrupted = true;
            return 0;
        }
        const ssize_t r = ::read(f.fd, p, n);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return 0;
        if (break_pending()) {
            f.interrupted = true;
            return 0;
        }
    }
}

bool refill(File& f) {
    if (f.write_len > 0 && !flush_file(f)) return false;
    f.buffer_offset += static_cast<int64_t>(f.read_len);
    f.read_pos = f.read_len = 0;
    const std::size_t got = read_some(f, f.buffer.data(), f.buffer.size());
    if (got == 0) {
        f.at_eof = !f.interrupted;
        return false;
    }
    f.read_len = got;
    return true;
}

// Makes an open descriptor the stream's: the sharing lock, the cut to length 0 of "w" (regular
// files only) and the buffer. A directory or a lock held elsewhere closes it instead.
OpenResult adopt_descriptor(File& f, int fd, const OpenMode& m) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return OpenResult::Failed;
    }
    // The sharing mode: deny others write access while this stream may write.
    if (m.deny_write && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    if (m.truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return OpenResult::Failed;
    }
    f.fd = fd;
    f.may_block = may_block(fd, st);
    f.owns_fd = true;
    f.readable = m.read;
    f.writable = m.write;
    f.append = m.append;
    f.text = !m.binary;
    if (f.buffer.empty()) f.buffer.resize(DEFAULT_BUFFER_SIZE);
    if (m.append) f.buffer_offset = ::lseek(fd, 0, SEEK_END);
    return OpenResult::Opened;
}

}  // namespace

int open_descriptor(const std::string& host_path, int flags, int permissions) {
    for (;;) {
        if (break_pending()) {
            errno = EINTR;
            return -1;
        }
        const int fd = ::open(host_path.c_str(), flags, permissions);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

OpenResult open_host_stream(File& f, const std::string& host_path, std::string_view mode) {
    close_file(f);
    reset_state(f);
    const OpenMode m = parse_open_mode(mode);
    if (!m.valid) return OpenResult::Failed;
    int flags = O_CLOEXEC;
    flags |= (m.read && m.write) ? O_RDWR : (m.write ? O_WRONLY : O_RDONLY);
    if (m.create) flags |= O_CREAT;
    if (m.append) flags |= O_APPEND;
    const int fd = open_descriptor(host_path, flags);
    if (fd < 0) return errno == EINTR ? OpenResult::Interrupted : OpenResult::Failed;
    if (m.create) note_entry(host_path, true);
    return adopt_descriptor(f, fd, m);
}

OpenResult open_regular_stream(File& f, std::string_view dos_path, std::string_view mode) {
    close_file(f);
    reset_state(f);
    const OpenMode m = parse_open_mode(mode);
    const std::string host = host_path(dos_path);
    if (!m.valid || m.write || host.empty()) return OpenResult::Failed;
    // A descriptor that only names the file: opening it acts on nothing, whatever the file is.
    const int named = ::open(host.c_str(), O_PATH | O_CLOEXEC);
    if (named < 0) return OpenResult::Failed;
    struct stat st {};
    int fd = -1;
    if (::fstat(named, &st) == 0 && S_ISREG(st.st_mode)) {
        // Opened again through the descriptor, the very file looked at is read, even when the
        // name has been given to something else meanwhile.
        fd = ::open(("/proc/self/fd/" + std::to_string(named)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // No /proc: the name once more, without waiting, checked to be the same file.
            fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            struct stat again {};
            if (fd >= 0 && (::fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ::close(named);
    if (fd < 0) return OpenResult::Failed;
    return adopt_descriptor(f, fd, m);
}

OpenResult open_stream(File& f, std::string_view dos_path, std::string_view mode) {
    const std::string host = host_path(dos_path);
    if (host.empty()) return OpenResult::Failed;
    return open_host_stream(f, host, mode);
}

namespace {

// The stream takes the descriptor as a fresh one; a buffer it already has is kept.
void take_descriptor(File& f, int fd, bool owns, bool readable, bool writable, bool text, bool blocks) {
    close_file(f);
    reset_state(f);
    f.fd = fd;
    f.owns_fd = owns;
    f.readable = readable;
    f.writable = writable;
    f.append = false;
    f.text = text;
    f.may_block = blocks;
    if (f.buffer.empty()) f.buffer.resize(DEFAULT_BUFFER_SIZE);
}

}  // namespace

void attach_fd(File& f, int fd, bool readable, bool writable) {
    struct stat st {};
    const bool blocks = ::fstat(fd, &st) == 0 && may_block(fd, st);
    take_descriptor(f, fd, false, readable, writable, true, blocks);
}

void adopt_regular_fd(File& f, int fd, bool readable) { take_descriptor(f, fd, true, readable, true, false, false); }

bool close_file(File& f) {
    if (f.fd < 0) return true;
    bool ok = flush_file(f);
    if (f.owns_fd && ::close(f.fd) != 0) ok = false;
    f.fd = -1;
    f.owns_fd = false;
    f.read_pos = f.read_len = f.write_len = 0;
    return ok;
}

void set_buffer_size(File& f, std::size_t size) {
    if (size == 0) size = DEFAULT_BUFFER_SIZE;
    flush_file(f);
    drop_read_window(f);
    f.buffer.assign(size, 0);
}

int read_byte_refill(File& f) {
    if (f.fd < 0 || !refill(f)) return -1;
    return f.buffer[f.read_pos++];
}

std::size_t read_bytes(File& f, void* dest, std::size_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    std::size_t done = 0;
    if (f.fd < 0) return 0;
    if (f.write_len > 0 && !flush_file(f)) return 0;
    while (done < count) {
        const std::size_t avail = f.read_len - f.read_pos;
        if (avail > 0) {
            const std::size_t n = std::min(avail, count - done);
            std::memcpy(out + done, f.buffer.data() + f.read_pos, n);
            f.read_pos += n;
            done += n;
            continue;
        }
        // Large reads go straight to the caller's memory.
        if (count - done >= f.buffer.size()) {
            f.buffer_offset += static_cast<int64_t>(f.read_len);
            f.read_pos = f.read_len = 0;
            const std::size_t got = read_some(f, out + done, count - done);
            if (got == 0) {
                f.at_eof = !f.interrupted;
                break;
            }
            f.buffer_offset += static_cast<int64_t>(got);
            done += got;
            continue;
        }
        if (!refill(f)) break;
    }
    return done;
}

bool read_line(File& f, std::string& line, std::size_t max_chars) {
    line.clear();
    bool any = false;
    while (line.size() < max_chars) {
        const int c = read_byte(f);
        if (c < 0) return any;
        any = true;
        if (c == '\n') {
            if (f.text && !line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    // A full line: its LF, when it comes right after, belongs to it.
    if (f.read_pos < f.read_len || refill(f)) {
        if (f.buffer[f.read_pos] == '\n') ++f.read_pos;
    }
    return true;
}

bool flush_file(File& f) {
    if (f.fd < 0 || f.write_len == 0) return !f.failed;
    const bool ok = write_all(f, f.buffer.data(), f.write_len);
    f.buffer_offset += static_cast<int64_t>(f.write_len);
    f.write_len = 0;
    if (!ok) f.failed = true;
    return ok;
}

bool write_bytes(File& f, const void* data, std::size_t count) {
    if (f.fd < 0 || !f.writable) return false;
    drop_read_window(f);
    const auto* p = static_cast<const uint8_t*>(data);
    if (f.write_len + count > f.buffer.size()) {
        if (!flush_file(f)) return false;
        if (count >= f.buffer.size()) {
            const bool ok = write_all(f, p, count);
            f.buffer_offset += static_cast<int64_t>(count);
            if (!ok) f.failed = true;
            return ok;
        }
    }
    std::memcpy(f.buffer.data() + f.write_len, p, count);
    f.write_len += count;
    return true;
}

int duplicate_fd(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

std::size_t read_at(int fd, int64_t offset, void* dest, std::size_t count) {
    auto* out = static_cast<uint8_t*>(dest);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

bool seek_file(File& f, int64_t offset) {
    if (f.fd < 0 || offset < 0) return false;
    if (f.write_len > 0 && !flush_file(f)) return false;
    f.at_eof = false;
    if (f.read_len > 0 && offset >= f.buffer_offset &&
        offset <= f.buffer_offset + static_cast<int64_t>(f.read_len)) {
        f.read_pos = static_cast<std::size_t>(offset - f.buffer_offset);
        return true;
    }
    if (::lseek(f.fd, offset, SEEK_SET) < 0) return false;
    f.buffer_offset = offset;
    f.read_pos = f.read_len = 0;
    return true;
}

int64_t tell_file(const File& f) {
    if (f.write_len > 0) return f.buffer_offset + static_cast<int64_t>(f.write_len);
    return f.buffer_offset + static_cast<int64_t>(f.read_pos);
}

int64_t file_length(File& f) {
    if (f.fd < 0) return -1;
    if (f.write_len > 0) flush_file(f);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool is_character_device(const File& f) {
    struct stat st {};
    return f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_regular_file(const File& f) {
    struct stat st {};
    return f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_terminal(const File& f) { return f.fd >= 0 && ::isatty(f.fd) == 1; }

}  // namespace oku::platform
