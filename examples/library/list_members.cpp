// An example of a program using liboku: lists an archive's members, one line each:
//   NAME<TAB>SIZE<TAB>CRC   (the name in UTF-8 through code page 437, the size in bytes, the CRC-32
//                            as eight hex digits)
// and with DIR also writes each file member that decodes intact into DIR, under the last part of
// its name, with the bytes as stored (oku itself ends a text member's lines with CR LF). A file
// is only ever created new (O_EXCL), in DIR opened once, and a name part that could lead
// elsewhere ("..", a separator) is refused.
// Usage: list_members ARCHIVE [DIR]   exit code 0, 1 when a member was not written or the
//                                     archive is damaged, 2 when the archive or DIR cannot be opened
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <oku/reader.hpp>
#include <string>
#include <vector>

namespace rd = oku::reader;

// Writes bytes into a new file name in the directory dir_fd; false (errno set, nothing left
// behind) when it cannot.
static bool write_new_file(int dir_fd, const std::string& name, const std::vector<uint8_t>& bytes) {
    const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) break;
        done += static_cast<std::size_t>(n);
    }
    const int write_error = errno;
    if (close(fd) == 0 && done == bytes.size()) return true;
    if (done < bytes.size()) errno = write_error;
    unlinkat(dir_fd, name.c_str(), 0);
    return false;
}

// Decodes the member and writes it into the directory under the last part of its name; false
// (with a message) when it cannot.
static bool extract(const rd::Archive& archive, const rd::Member& m, const std::string& name, int dir_fd) {
    const std::string part = rd::to_utf8(std::string_view(m.name).substr(m.name_part)).text;
    if (part.empty() || part == "." || part == ".." || part.find_first_of("/\\") != std::string::npos) {
        std::fprintf(stderr, "%s: \"%s\" is not a plain file name: not written\n", name.c_str(), part.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    const rd::DecodeResult r = archive.read_member(m, bytes);
    if (r.verdict != rd::Verdict::Ok) {
        std::fprintf(stderr, "%s: not decoded intact (verdict %d): not written\n", name.c_str(), static_cast<int>(r.verdict));
        return false;
    }
    if (write_new_file(dir_fd, part, bytes)) return true;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", name.c_str(), part.c_str(), std::strerror(errno));
    return false;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: list_members ARCHIVE [DIR]\n");
        return 2;
    }
    rd::Archive archive;
    if (archive.open(argv[1]) != rd::OpenStatus::Opened) {
        std::fprintf(stderr, "%s: cannot open it as an archive\n", argv[1]);
        return 2;
    }
    const int dir_fd = argc == 3 ? open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (argc == 3 && dir_fd < 0) {
        std::fprintf(stderr, "%s: cannot open the directory: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    int exit_code = 0;
    rd::Member m;
    rd::NextStatus status;
    while ((status = archive.next(m)) == rd::NextStatus::Member) {
        const std::string name = rd::to_utf8(m.name).text;
        std::printf("%s\t%u\t%08x\n", name.c_str(), m.original_size, m.crc);
        const bool is_file = m.type == rd::EntryType::Binary || m.type == rd::EntryType::Text;
        if (dir_fd >= 0 && is_file && !extract(archive, m, name, dir_fd)) exit_code = 1;
    }
    if (status != rd::NextStatus::End) {
        std::fprintf(stderr, "%s: damaged after the last member listed (status %d)\n", argv[1], static_cast<int>(status));
        exit_code = 1;
    }
    return exit_code;
}
