// Lists of names (the exclusion list, the include list, the archive list), the DOS wildcard
// match, and the decision whether an archive member is selected (the lists themselves are records
// of the run: run/name_lists.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/casemap.hpp"
#include "run/name_lists.hpp"
#include "run/settings.hpp"

namespace oku {

struct Run;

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
