// DOS paths as the program forms them, mapped to Linux paths.
//
// '\' and '/' separate directories; a drive letter and its colon are dropped ("C:\OUT\A" is
// "/OUT/A", "C:A" is "A"). The program upper-cases names as DOS does, so each component that
// does not exist with its exact spelling is looked up in its directory case-insensitively (with
// the same case map the program uses); a component found nowhere keeps its spelling.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oku::platform {

// The Linux path for a DOS path ("" for an empty path).
std::string host_path(std::string_view dos_path);

// The components of a path ('\' or '/' separated), without empty ones.
std::vector<std::string_view> path_components(std::string_view path);

// The program made (present) or removed the entry at this Linux path, as host_path gave it: the
// lookup's knowledge of its directory follows.
void note_entry(const std::string& host, bool present);

}  // namespace oku::platform
