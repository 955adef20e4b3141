// Buffered byte streams over POSIX descriptors: the archive being read, the files being
// written, list files, and the program's standard output and error.
//
// Files are opened by DOS path (see paths.hpp) with the stream mode strings of the DOS library:
// first character r (existing file), w (create or cut to length 0) or a (create or append); '+'
// as second or third character for read and write; 'b' for binary. Sharing modes are mapped to
// advisory locks: an open that denies others write access (w, a, or '+') takes an exclusive
// flock, and fails when another process holds one; a plain read takes none. Text mode writes
// bytes unchanged (the Linux convention); reading a line in text mode drops the CR of a CR LF.
//
// Breaks: an open, read or write that waits (a FIFO without its other end, a pipe nobody reads
// or writes, a terminal) ends when a break arrives, and says so (OpenResult::Interrupted, or
// the stream's interrupted flag); it is never retried while the break is pending. Once a break
// is pending, a write waits only a moment for a descriptor that takes nothing, so the last
// messages of the run never hold up its end. A write whose reader has gone (EPIPE: a pipe,
// FIFO or socket closed at the other end) fails and makes a break pending (note_output_closed
// in console.hpp). Acting on the break is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oku::platform {

constexpr std::size_t DEFAULT_BUFFER_SIZE = 4096;

struct File {
    int fd = -1;
    bool owns_fd = false;
    bool readable = false;
    bool writable = false;
    bool append = false;
    bool text = false;
    bool at_eof = false;     // the last read met the end of the file
    bool failed = false;     // a read or write error happened
    bool interrupted = false; // a read or write gave up because a break arrived
    bool may_block = false;   // a pipe, socket or terminal: reads and writes may wait

    std::vector<uint8_t> buffer;
    std::size_t read_pos = 0;    // next byte to read in buffer
    std::size_t read_len = 0;    // bytes of buffer holding file data
    std::size_t write_len = 0;   // bytes of buffer waiting to be written
    int64_t buffer_offset = 0;   // file offset of buffer[0]

    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();
};

struct OpenMode {
    bool valid = false;
    bool read = false;
    bool write = false;
    bool create = false;
    bool truncate = false;
    bool append = false;
    bool binary = false;
    bool deny_write = false;  // the sharing mode keeps others from writing
};

// Parses a stream mode string; valid is false for a first character other than r, w or a.
OpenMode parse_open_mode(std::string_view mode);

enum class OpenResult {
    Opened,
    Failed,        // missing, not permitted, a directory, a sharing conflict, an invalid mode
    Interrupted,   // a break arrived while the open waited, or before it
};

// Opens a DOS path.
OpenResult open_stream(File& f, std::string_view dos_path, std::string_view mode);
// Opens a DOS path for reading only when it names a regular file (symbolic links followed):
// anything else (a FIFO, a device, a directory, a socket) fails without being opened, so that
// nothing waits for a writer and no device acts on an open. Read modes only.
OpenResult open_regular_stream(File& f, std::string_view dos_path, std::string_view mode);
// Opens a Linux path as given.
OpenResult open_host_stream(File& f, const std::string& host_path, std::string_view mode);
// The same, true when opened.
inline bool open_file(File& f, std::string_view dos_path, std::string_view mode) {
    return open_stream(f, dos_path, mode) == OpenResult::Opened;
}
inline bool open_host_file(File& f, const std::string& host_path, std::string_view mode) {
    return open_host_stream(f, host_path, mode) == OpenResult::Opened;
}
// open(2) of a Linux path that waits as long as the open waits (for a FIFO's other end) unless
// a break comes: the handler does not restart the call, and a break that came before it is not
// waited through. -1 with errno, EINTR for a break. For the platform's own opens.
int open_descriptor(const std::string& host_path, int flags, int permissions = 0666);

// Wraps a descriptor the stream does not own (standard output, error, input).
void attach_fd(File& f, int fd, bool readable, bool writable);
// Makes a descriptor of a regular file that the caller has just opened the stream's own, binary,
// for writing (and reading): nothing is asked of the system, and a buffer the stream already has
// is kept.
void adopt_regular_fd(File& f, int fd, bool readable);
// Flushes and closes (or detaches); false when pending bytes could not be written.
bool close_file(File& f);
inline bool is_open(const File& f) { return f.fd >= 0; }

// Replaces the buffer (size 0 keeps the default); call before the first read.
void set_buffer_size(File& f, std::size_t size);

// Reads up to count bytes; returns how many arrived (fewer at the end of the file).
std::size_t read_bytes(File& f, void* dest, std::size_t count);
// Next byte, or -1 at the end of the file or on an error.
int read_byte_refill(File& f);
inline int read_byte(File& f) {
    if (f.read_pos < f.read_len) return f.buffer[f.read_pos++];
    return read_byte_refill(f);
}
// Reads one line without its LF (and, in text mode, without a CR before the LF). At most
// max_chars characters go into line; the rest of a longer line stays for the next call. Returns
// false at the end of the file when nothing was read.
bool read_line(File& f, std::string& line, std::size_t max_chars);

// Writes all bytes; false when the file system took fewer.
bool write_bytes(File& f, const void* data, std::size_t count);
inline bool write_text(File& f, std::string_view text) { return write_bytes(f, text.data(), text.size()); }
bool flush_file(File& f);

// A second descriptor of the same open file (close-on-exec), or -1; and its release.
int duplicate_fd(int fd);
void close_fd(int fd);

// Reads up to count bytes at offset without moving the stream (pread): another thread may read a
// file this way while the stream is used. Returns how many arrived (fewer at the end of the file).
std::size_t read_at(int fd, int64_t offset, void* dest, std::size_t count);

// Positions for the next read or write; positions past the end are allowed.
bool seek_file(File& f, int64_t offset);
int64_t tell_file(const File& f);
// Moves the position forward by count bytes.
inline bool skip_bytes(File& f, uint64_t count) { return seek_file(f, tell_file(f) + static_cast<int64_t>(count)); }
// Length of the file, or -1.
int64_t file_length(File& f);

// Kind of descriptor.
bool is_character_device(const File& f);
bool is_regular_file(const File& f);
bool is_terminal(const File& f);

}  // namespace oku::platform
