// Buffered streams over POSIX descriptors. One buffer serves reading and writing: while bytes
// wait to be written the read window is empty, and a write after reads first moves the
// descriptor to the logical position.
#include "platform/file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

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

void reset_state(File& f) {
    f.read_pos = f.read_len = f.write_len = 0;
    f.buffer_offset = 0;
    f.at_eof = f.failed = false;
}

bool write_all(int fd, const uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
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

std::size_t read_some(int fd, uint8_t* p, std::size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, p, n);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return 0;
    }
}

bool refill(File& f) {
    if (f.write_len > 0 && !flush_file(f)) return false;
    f.buffer_offset += static_cast<int64_t>(f.read_len);
    f.read_pos = f.read_len = 0;
    const std::size_t got = read_some(f.fd, f.buffer.data(), f.buffer.size());
    if (got == 0) {
        f.at_eof = true;
        return false;
    }
    f.read_len = got;
    return true;
}

}  // namespace

bool open_host_file(File& f, const std::string& host_path, std::string_view mode) {
    close_file(f);
    reset_state(f);
    const OpenMode m = parse_open_mode(mode);
    if (!m.valid) return false;
    int flags = O_CLOEXEC;
    flags |= (m.read && m.write) ? O_RDWR : (m.write ? O_WRONLY : O_RDONLY);
    if (m.create) flags |= O_CREAT;
    if (m.append) flags |= O_APPEND;
    const int fd = ::open(host_path.c_str(), flags, 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The sharing mode: deny others write access while this stream may write.
    if (m.deny_write && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    if (m.truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    f.fd = fd;
    f.owns_fd = true;
    f.readable = m.read;
    f.writable = m.write;
    f.append = m.append;
    f.text = !m.binary;
    if (f.buffer.empty()) f.buffer.resize(DEFAULT_BUFFER_SIZE);
    if (m.append) f.buffer_offset = ::lseek(fd, 0, SEEK_END);
    return true;
}

bool open_file(File& f, std::string_view dos_path, std::string_view mode) {
    const std::string host = host_path(dos_path);
    if (host.empty()) return false;
    return open_host_file(f, host, mode);
}

void attach_fd(File& f, int fd, bool readable, bool writable) {
    close_file(f);
    reset_state(f);
    f.fd = fd;
    f.owns_fd = false;
    f.readable = readable;
    f.writable = writable;
    f.text = true;
    if (f.buffer.empty()) f.buffer.resize(DEFAULT_BUFFER_SIZE);
}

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
            const std::size_t got = read_some(f.fd, out + done, count - done);
            if (got == 0) {
                f.at_eof = true;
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
    const bool ok = write_all(f.fd, f.buffer.data(), f.write_len);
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
            const bool ok = write_all(f.fd, p, count);
            f.buffer_offset += static_cast<int64_t>(count);
            if (!ok) f.failed = true;
            return ok;
        }
    }
    std::memcpy(f.buffer.data() + f.write_len, p, count);
    f.write_len += count;
    return true;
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

bool is_terminal(const File& f) { return f.fd >= 0 && ::isatty(f.fd) == 1; }

}  // namespace oku::platform
