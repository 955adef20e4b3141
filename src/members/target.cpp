// Member target paths.
#include "members/target.hpp"

#include "platform/codepage.hpp"
#include "select/name_list.hpp"

namespace oku {

// Builds a member's target path: confined_path strips any run of drive prefixes and leading
// separators, then refuses a path with a ".." component. target_of takes either the -jw file,
// whose directory becomes the base, or the base directory joined to the confined part converted to
// UTF-8.
std::optional<std::string> confined_path(std::string_view kept) {
    // Loops so stacked prefixes all go: "C:\D:/a" becomes "a".
    for (;;) {
        if (kept.size() >= 2 && kept[1] == ':') {
            kept.remove_prefix(2);
        } else if (!kept.empty() && (kept.front() == '\\' || kept.front() == '/')) {
            kept.remove_prefix(1);
        } else {
            break;
        }
    }
    std::size_t i = 0;
    // The "<=" also checks the last component: for "a/.." i=2, j becomes 4, and ".." is refused.
    while (i <= kept.size()) {
        std::size_t j = kept.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = kept.size();
        if (kept.substr(i, j - i) == "..") return std::nullopt;
        i = j + 1;
    }
    return std::string(kept);
}

std::string directory_of(std::string_view path) { return std::string(path.substr(0, split_path(path))); }

MemberTarget target_of(const TargetRequest& request) {
    MemberTarget target;
    if (request.single_output_given) {
        target.path = std::string(request.single_output);
        target.base = directory_of(target.path);
    } else {
        if (request.name_cut) {
            // What is kept of a longer stored name would name another file.
            target.refused = TargetRefusal::NameCut;
            return target;
        }
        const std::optional<std::string> confined = confined_path(request.kept);
        if (!confined) {
            target.refused = TargetRefusal::LeadsOutside;
            return target;
        }
        target.base = std::string(request.base_directory);
        target.path = target.base + platform::archive_text_to_utf8(*confined);
    }
    // Applies to the -jw path as well as to built paths.
    if (target.path.size() > TARGET_PATH_MAX) target.refused = TargetRefusal::TooLong;
    return target;
}

}  // namespace oku
