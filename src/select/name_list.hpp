// Lists of names (the exclusion list, the include list, the archive list), the DOS wildcard
// match, and the decision whether an archive member is selected.
//
// A name is kept as a directory part (up to and including the last '\' or ':') shared by all
// names of that directory, and its own name part. Directory parts and, with duplicate checking,
// whole names are found through hash tables, so adding n names costs O(n).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/casemap.hpp"
#include "run/settings.hpp"

namespace oku {

struct Run;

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

// A name typed on a UTF-8 terminal is UTF-8; the members' names are in the archive's code page.
// With a UTF-8 locale, a typed name that is valid UTF-8 with characters beyond ASCII, all of
// which the code page has, is taken in the code page; any other stays as typed (a script may
// pass the archive's bytes).
std::string typed_name_in_code_page(const Run& run, const std::string& typed);

void init_name_list(NameList& list, int capacity, bool dedupe, bool check_exclusions);

// Whether names could be added: Done (a name the list leaves out is done too), or NoRoom when
// the list is full or memory ran out (the message has been printed, the rest is not added).
enum class Adding { Done, NoRoom };

// Adds the pattern, upper-cased: as it stands, or (search_disk) every file the directory search
// finds for it, and with recurse the same name pattern in every subdirectory (a symbolic link to
// a directory is not followed, and each directory is searched once).
Adding add_names(Run& run, NameList& list, std::string_view pattern, bool search_disk, bool recurse,
                 FoundFiles found, int* added_count);
// Adds one name (already upper case) unless it is excluded or, with dedupe, held already.
Adding add_name(Run& run, NameList& list, std::string_view name, int* added_count);
// Entry i (0-based): directory part and name part.
std::string get_name(const NameList& list, int index);

// True when the exclusion list excludes the name.
bool is_excluded(const Run& run, std::string_view name);

bool wildcard_match(std::string_view name, std::string_view pattern);

// Whether an active include-list entry selects the current member.
enum class Named { No, Yes };
Named select_by_include_list(Run& run, int member_number);
// True when an active include-list entry names the stored name exactly (no wildcards): the
// files a user named one by one.
bool named_by_user(const Run& run, std::string_view name);
// The date switches and the exclusion list, for the current member.
bool passes_filters(Run& run);

// Turns every '/' into '\': the Linux user's separator in names the program is given.
void to_backslashes(std::string& path);

// Length of the directory part: up to and including the last '\' or ':'.
std::size_t split_path(std::string_view path);

// Upper case by the country case map (the platform's), as names are compared.
using platform::upper_case;
using platform::upper_case_string;
using platform::upper_cased;

// Where the kept part of a stored or typed path begins: Whole keeps all; otherwise a drive is
// passed over (DriveDropped stops there), then a leading ".\" or "..\", then one leading '\'.
std::size_t reduce_stored_path(std::string_view path, StoredPath mode);
// The kept part, in upper case.
std::string normalize_for_match(Run& run, std::string_view path);

}  // namespace oku
