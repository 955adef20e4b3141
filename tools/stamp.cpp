// Appends the self-check trailer to the program file after linking: "OKUCHECK" and the CRC-32
// of every byte before it. A trailer already present is replaced.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/self_check.hpp"
#include "format/crc32.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: oku_stamp PROGRAM\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading to the end sets failbit together with eofbit, so only a failure without end of file,
    // such as a file that could not be opened, counts as an error.
    if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "oku_stamp: can't read %s\n", argv[1]);
        return 1;
    }
    const std::size_t t = oku::SELF_CHECK_TRAILER_SIZE;
    // The trailer is the magic followed by a 4-byte CRC. An existing trailer is cut off first, so
    // the new CRC covers only the program bytes.
    if (bytes.size() >= t && std::string(bytes.end() - t, bytes.end() - 4) == oku::SELF_CHECK_MAGIC)
        bytes.resize(bytes.size() - t);
    const uint32_t crc = oku::crc32_of(bytes.data(), bytes.size());
    bytes.insert(bytes.end(), oku::SELF_CHECK_MAGIC.begin(), oku::SELF_CHECK_MAGIC.end());
    // The CRC is appended low byte first.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "oku_stamp: can't write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
