// Test support: archives built from recipe text by our own writer, straight into a test's folder.
#pragma once

#include <string>

namespace okutest {

// Writes the archive (or volume set) of a recipe into dir, the first file named first (the
// volumes after it as the program looks for them: NAME.O01, NAME.O02, ...). Fails the current
// test when the recipe or the build fails.
void build_archive(const std::string& dir, const std::string& recipe_text, const std::string& first);

}  // namespace okutest
