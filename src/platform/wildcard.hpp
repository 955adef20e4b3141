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

// The same rules for a Linux file name, which may hold several dots: its extension is what
// follows its last dot (a dot at the start belongs to the name), so '*' and '?' stop only at
// that dot, and any other dot of the name equals a '.' of the pattern.
bool host_wildcard_match(std::string_view name, std::string_view pattern);

}  // namespace oku::platform
