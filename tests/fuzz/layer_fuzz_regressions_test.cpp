// Replays the inputs kept in tests/fuzz/layer-regressions through the checks of the layer fuzz
// targets; each file's name starts with its target: stored-, lz_huffman-, fast- or header-.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fuzz/layer_fuzz_cases.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LayerFuzzRegressions, EveryKeptInputPassesItsChecks) {
    const fs::path dir = fs::path(OKU_TEST_DIR) / "fuzz" / "layer-regressions";
    int replayed = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".md") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        std::string fault;
        if (name.starts_with("stored-")) {
            fault = okufuzz::check_stored(data, bytes.size());
        } else if (name.starts_with("lz_huffman-")) {
            fault = okufuzz::check_packed(data, bytes.size(), 1);
        } else if (name.starts_with("fast-")) {
            fault = okufuzz::check_packed(data, bytes.size(), 4);
        } else if (name.starts_with("header-")) {
            fault = okufuzz::check_header(data, bytes.size());
        } else {
            ADD_FAILURE() << name << ": no target of that name";
            continue;
        }
        EXPECT_EQ(fault, "") << name;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
