// Test-case names from free text.
#include "support/case_names.hpp"

namespace okutest {

// Maps the text to a gtest-safe name. For example, "A.C fails *" with index 1 becomes
// "A_dot_C_fails_star_1".
std::string case_name(std::string_view text, std::size_t index) {
    std::string name;
    // Adds '_' only when the name is non-empty and does not already end in one. Runs of other
    // characters thus collapse to a single '_', and a name never starts with one.
    const auto separate = [&name] {
        if (!name.empty() && name.back() != '_') name.push_back('_');
    };
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            name.push_back(ch);
            continue;
        }
        const char* word = nullptr;
        switch (ch) {
        case '$': word = "dollar"; break;
        case '%': word = "percent"; break;
        case '!': word = "bang"; break;
        case '*': word = "star"; break;
        case '?': word = "query"; break;
        case '+': word = "plus"; break;
        case '.': word = "dot"; break;
        default: break;
        }
        separate();
        if (word != nullptr) {
            name += word;
            separate();
        }
    }
    separate();
    return name + std::to_string(index);
}

}  // namespace okutest
