// Archives from recipe text.
#include "support/archives.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/harness.hpp"
#include "writer/recipe.hpp"

namespace okutest {

// Parse errors and build errors each stop the build with the recipe's first name in the message.
// ASSERT only returns from this function, so callers go on after a failure. build_recipe yields
// one file per volume, written under the matching name from volume_names.
void build_archive(const std::string& dir, const std::string& recipe_text, const std::string& first) {
    const Recipe recipe = parse_recipe(recipe_text, dir);
    ASSERT_TRUE(recipe.error.empty()) << first << ": " << recipe.error;
    std::string error;
    const std::vector<std::string> files = build_recipe(recipe, error);
    ASSERT_TRUE(error.empty()) << first << ": " << error;
    const std::vector<std::string> names = volume_names(first, files.size());
    for (std::size_t i = 0; i < files.size(); ++i) write_file(dir + "/" + names[i], files[i]);
}

}  // namespace okutest
