// Writes seed inputs for the layer fuzz targets into a folder per target (stored, lz_huffman,
// fast, header): data of several kinds packed by the test writer's packers, plain and garbled,
// whole and cut, behind the 8 parameter bytes of layer_fuzz_cases.hpp; and basic headers built by
// the test writer. Usage: make_layer_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace {

namespace fs = std::filesystem;

void save(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The mark in byte 3 for an original_size of more than 12 bits (LARGE_SIZE_MARK of layer_fuzz_cases.hpp).
constexpr uint8_t LARGE_SIZE_MARK = 0x1C;

// The parameter bytes: flags, original_size (18 bits), modifier, shift, stored options.
std::string parameters(uint8_t flags, uint32_t original_size, uint8_t modifier, uint8_t shift, uint8_t stored = 0,
                       uint8_t position = 0) {
    std::string p(8, '\0');
    p[0] = static_cast<char>(flags);
    p[1] = static_cast<char>(original_size);
    p[2] = static_cast<char>(original_size >> 8);
    p[3] = static_cast<char>(((original_size >> 16) & 0x03) | (original_size >= 0x1000 ? LARGE_SIZE_MARK : 0));
    p[4] = static_cast<char>(modifier);
    p[5] = static_cast<char>(shift);
    p[6] = static_cast<char>(stored);
    p[7] = static_cast<char>(position);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_layer_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::mt19937 rng(1);
    std::string random(3000, '\0');
    for (char& ch : random) ch = static_cast<char>(rng());
    std::string text;
    while (text.size() < 60000) text += "the member of the archive is packed with a dictionary; ";
    const std::pair<const char*, std::string> samples[] = {
        {"empty", ""},
        {"byte", "x"},
        {"run", std::string(2000, 'a')},
        {"random", random},
        {"text", text},
        {"twoblocks", text.substr(0, 9000) + random + text.substr(0, 45000)},
    };
    const std::string password = "secret";  // password 1 of layer_fuzz_cases.hpp
    for (const auto& [name, data] : samples) {
        const uint32_t size = static_cast<uint32_t>(data.size());
        for (int method = 0; method <= 4; ++method) {
            if (method == 2 || method == 3) continue;
            const std::string packed = okutest::pack(data, method);
            const std::string target = method == 0 ? "stored" : method == 4 ? "fast" : "lz_huffman";
            save(root / target, std::string(name) + "-plain", parameters(0, size, 0, 0) + packed);
            save(root / target, std::string(name) + "-garbled",
                 parameters(1 | 1 << 1, size, 0x41, 0) + okutest::garble(packed, password, 0x41));
            if (packed.size() > 4) {
                save(root / target, std::string(name) + "-cut",
                     parameters(8, size, 0, 40, 1 | 2 << 1, 255) + packed.substr(0, packed.size() / 2));
                save(root / target, std::string(name) + "-stop", parameters(1 << 4, size, 0, 0) + packed);
            }
        }
        okutest::PackOptions small;
        small.block_symbols = 50;
        small.max_code_length = 10;
        save(root / "lz_huffman", std::string(name) + "-smallblocks",
             parameters(0, size, 0, 0) + okutest::pack(data, 1, small));
    }
    // Basic headers: what the writer puts between a frame's size and its CRC.
    okutest::Header member = okutest::stored_member("DIR/SUB/FILE.TXT", "data");
    member.slash_path = true;
    member.comment = "a comment";
    okutest::Header continued = member;
    continued.extended_position = 12345;
    continued.host_os = 2;
    continued.name = "N\xE9ME";
    okutest::Header archive = okutest::archive_header();
    save(root / "header", "member", okutest::basic_header(member));
    save(root / "header", "continued", okutest::basic_header(continued));
    save(root / "header", "archive", okutest::basic_header(archive));
    return 0;
}
