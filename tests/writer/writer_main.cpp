// oku_writer: command-line front end of the test archive writer (test code only).
//
//   oku_writer RECIPE OUTPUT    builds the archive a recipe describes into OUTPUT; a set of
//                               volumes goes to OUTPUT and the volume names that follow it
//                               (OUT.OKU, OUT.O01, ...)
//   oku_writer - OUTPUT         the same with the recipe read from standard input
//   oku_writer --dos-time "YYYY-MM-DD HH:MM:SS"
//                               prints the DOS timestamp of a date as 0xNNNNNNNN
//
// Errors go to standard error and end with exit code 1. Data files named in a recipe are found
// relative to the recipe's folder (the current folder for standard input).
#include "writer/recipe.hpp"
#include "writer/writer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

int fail(const std::string& message) {
    std::cerr << "oku_writer: " << message << "\n";
    return EXIT_FAILED;
}

int usage() {
    return fail("usage: oku_writer RECIPE|- OUTPUT  or  oku_writer --dos-time \"YYYY-MM-DD HH:MM:SS\"");
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--dos-time") {
        const std::optional<std::uint32_t> ts = okutest::parse_dos_date(argv[2]);
        if (!ts) return fail(std::string("not a date from 1980 to 2107: ") + argv[2]);
        std::printf("0x%08X\n", static_cast<unsigned>(*ts));
        return EXIT_OK;
    }
    if (argc != 3) return usage();

    const std::string recipe_name = argv[1];
    const std::string output = argv[2];
    std::string text;
    std::filesystem::path base_dir = ".";
    if (recipe_name == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(recipe_name, std::ios::binary);
        if (!in) return fail("cannot read " + recipe_name);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        base_dir = std::filesystem::path(recipe_name).parent_path();
        if (base_dir.empty()) base_dir = ".";
    }

    std::string error;
    const std::vector<std::string> files = okutest::build_recipe(okutest::parse_recipe(text, base_dir), error);
    if (!error.empty()) return fail(recipe_name + ": " + error);

    const std::vector<std::string> names = okutest::volume_names(output, files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!write_file(names[i], files[i])) return fail("cannot write " + names[i]);
    return EXIT_OK;
}
