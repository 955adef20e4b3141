// The name lists within the run record: how a list keeps its names, and the run's three lists
// with the include list's side tables. What acts on them is select/.
//
// A name is kept as a directory part (up to and including the last '\' or ':') shared by all
// names of that directory, and its own name part. Directory parts and, with duplicate checking,
// whole names are found through hash tables, so adding n names costs O(n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace oku {

// Capacities of the lists.
constexpr int EXCLUSION_LIST_CAPACITY = 8000;
constexpr int INCLUDE_LIST_CAPACITY = 16000;
constexpr int ARCHIVE_LIST_CAPACITY = 8000;

// Longest path (in characters) while searching subdirectories, with its terminator.
constexpr std::size_t SEARCH_PATH_LIMIT = 512;

// Names that are never selected: the temporary file of command B.
constexpr std::string_view TEMP_FILE_PATTERN = "OKUTEMP.$??";

// An include-list entry in the form it is matched in: reduced by the path mode and upper-cased,
// split once, and read as member numbers for -#.
struct IncludePattern {
    std::string text;
    std::size_t directory_length = 0;
    int32_t first = 0;       // -#: the number, or the first of a range
    int32_t last = 0;        // -#: the last of a range (first when there is none)
};

struct NameList {
    int capacity = 0;
    bool dedupe = false;
    bool check_exclusions = false;

    std::vector<std::string> names;              // name parts
    std::vector<uint16_t> directory_index;       // 1-based index into directories
    std::vector<std::string> directories;        // distinct directory parts
    std::unordered_map<std::string, uint16_t> directory_lookup;
    std::unordered_set<std::string> held;        // directory index + name part, with dedupe

    int count() const { return static_cast<int>(names.size()); }
};

// An include-list entry with -jn: the entries before the one it names are left out.
enum class NameState : uint8_t { Active, BeforeRestart };

// The run's name lists, and the include list's side tables.
struct NameLists {
    NameList exclusion;
    NameList include;
    NameList archives;
    std::vector<NameState> states;         // per include-list entry
    std::vector<int> arg_hits;             // per file-name argument: entries it added
    std::vector<IncludePattern> patterns;  // include-list entries as they are matched
};

}  // namespace oku
