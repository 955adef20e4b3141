// The reading side of library_bench: a program of the kind others write with liboku, reading
// every member of an archive through the public interface and keeping nothing.
//   library_reader decode ARCHIVE   each member through Archive::decode into a sink that discards
//   library_reader read ARCHIVE     each member through Archive::read_member into one buffer
// Exit code 0 when every member decoded intact and the archive ended well, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <vector>

#include <oku/reader.hpp>

namespace rd = oku::reader;

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "decode") != 0 && std::strcmp(argv[1], "read") != 0)) {
        std::fprintf(stderr, "usage: library_reader decode|read ARCHIVE\n");
        return 2;
    }
    const bool into_buffer = std::strcmp(argv[1], "read") == 0;
    rd::Archive archive;
    if (archive.open(argv[2]) != rd::OpenStatus::Opened) return 1;
    const rd::BlockCallback discard = [](const uint8_t*, std::size_t) { return true; };
    std::vector<uint8_t> bytes;
    rd::Member m;
    rd::NextStatus status;
    while ((status = archive.next(m)) == rd::NextStatus::Member) {
        const rd::DecodeResult r = into_buffer ? archive.read_member(m, bytes) : archive.decode(m, discard);
        if (r.verdict != rd::Verdict::Ok) return 1;
    }
    return status == rd::NextStatus::End ? 0 : 1;
}
