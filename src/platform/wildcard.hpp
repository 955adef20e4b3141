// The DOS wildcard rules, shared by the directory search and the program's name matching.
//
// '*' matches up to the next '.' of the name or its end, and the pattern moves on to its own
// next '.' (characters between '*' and that '.' are ignored); '?' matches one character, or
// nothing at the end of the name or at a '.'; a '.' of the pattern at the end of the name is
// skipped; "*.*" matches every name. Letters compare in upper case.
#pragma once

#include <string_view>

namespace oku::platform {

bool dos_wildcard_match(std::string_view name, std::string_view pattern);

}  // namespace oku::platform
