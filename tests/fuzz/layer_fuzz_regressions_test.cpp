// Replays the inputs kept in tests/fuzz/layer-regressions through the checks of the layer fuzz
// targets; each file's name starts with its target: stored-, lz_huffman-, fast- or header-. The
// corpus each target keeps in tests/fuzz/corpus/TARGET is replayed the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "fuzz/layer_fuzz_cases.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The checks of one target on one input: "" when they pass, else what failed.
std::optional<std::string> check(const std::string& target, const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (target == "stored") return okufuzz::check_stored(data, bytes.size());
    if (target == "lz_huffman") return okufuzz::check_packed(data, bytes.size(), 1);
    if (target == "fast") return okufuzz::check_packed(data, bytes.size(), 4);
    if (target == "header") return okufuzz::check_header(data, bytes.size());
    return std::nullopt;
}

const fs::path fuzz_dir = fs::path(OKU_TEST_DIR) / "fuzz";

TEST(LayerFuzzRegressions, EveryKeptInputPassesItsChecks) {
    int replayed = 0;
    for (const auto& e : fs::directory_iterator(fuzz_dir / "layer-regressions")) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".md") continue;
        const auto fault = check(name.substr(0, name.find('-')), read_bytes(e.path()));
        if (!fault) {
            ADD_FAILURE() << name << ": no target of that name";
            continue;
        }
        EXPECT_EQ(*fault, "") << name;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

TEST(LayerFuzzRegressions, EveryCorpusInputPassesItsChecks) {
    for (const std::string target : {"stored", "lz_huffman", "fast", "header"}) {
        int replayed = 0;
        for (const auto& e : fs::directory_iterator(fuzz_dir / "corpus" / target)) {
            EXPECT_EQ(check(target, read_bytes(e.path())).value_or("?"), "") << target << " " << e.path().filename();
            ++replayed;
        }
        EXPECT_GT(replayed, 10) << target;
    }
}

}  // namespace
