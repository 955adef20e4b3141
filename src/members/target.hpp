// Where a member is written: its target path, formed from the base directory (or the one file the
// user named with -jw) and the part of the member's stored path that the command keeps.
//
// Whatever the archive says, that part stays inside the target: drive letters and leading
// separators are dropped, '/' and '\' both separate, and a name that still holds a ".." component
// is refused. A stored name longer than the program keeps is not written under the cut name, and
// no target is longer than TARGET_PATH_MAX. The kept part is converted from the archive's code page
// to UTF-8 once, after those checks; a name of 932 whose trail byte is 0x5C stays one name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oku {

// Longest path a target may have.
constexpr std::size_t TARGET_PATH_MAX = 511;

// The part of a member's stored path that may go below the target directory, or nothing when a
// ".." component would lead out of it.
std::optional<std::string> confined_path(std::string_view kept);

// The directory part of a path typed by the user: nothing of it is checked for links.
std::string directory_of(std::string_view path);

enum class TargetRefusal {
    None,
    NameCut,       // the stored name was longer than the program keeps: "Can't open NAME"
    LeadsOutside,  // a ".." component: "Path leads outside the target directory, "
    TooLong,       // the target path is longer than TARGET_PATH_MAX: "Can't open PATH"
};

// A member's target: its path, the part of it that is the user's (whose directories are looked at
// by their path; the rest is reached without following a link), or why there is none.
struct MemberTarget {
    std::string path;
    std::string base;
    TargetRefusal refused = TargetRefusal::None;
};

// What target_of needs of the run and of the member.
struct TargetRequest {
    bool single_output_given = false; // -jw: every member goes to the one file the user named
    std::string_view single_output = {};
    std::string_view base_directory = {};  // the base directory, as typed (ends in a separator or is empty)
    std::string_view kept = {};            // the stored path's part the command keeps, in the code page
    bool name_cut = false;           // the stored name was cut
};

MemberTarget target_of(const TargetRequest& request);

}  // namespace oku
