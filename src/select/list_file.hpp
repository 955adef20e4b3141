// List files: one name or wildcard per line, for the include list and for -x.
#pragma once

#include <functional>
#include <string>

namespace oku {

struct Run;

// Longest line read at once; a longer line is read as several.
constexpr std::size_t LIST_LINE_MAX = 511;

// Opens the list file (or ends the run with "Can't open %s") and hands each line to add, with
// its line end and its leading and trailing blanks and tabs removed and '/' made '\'; empty
// lines are skipped. Stops when add returns false; returns false then.
bool read_list_file(Run& run, const std::string& path, const std::function<bool(const std::string&)>& add);

}  // namespace oku
