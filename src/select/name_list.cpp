// Name lists, the directory search that fills them, exclusion, and member selection.
#include "select/name_list.hpp"

#include <algorithm>
#include <new>
#include <set>

#include "console/console.hpp"
#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/fs.hpp"
#include "platform/wildcard.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// The key of a held name for duplicate checks: its directory index and its name part.
std::string held_key(uint16_t directory_index, std::string_view name_part) {
    // The key is two bytes of the directory index, low byte first, then the name part; for
    // example, index 3 with "A.TXT" gives the bytes 3, 0, 'A', '.', 'T', 'X', 'T'. Because the
    // prefix always has a fixed length of 2, the same name in two directories gives two different
    // keys.
    std::string key;
    key.reserve(name_part.size() + 2);
    key.push_back(static_cast<char>(directory_index & 0xFF));
    key.push_back(static_cast<char>(directory_index >> 8));
    key.append(name_part);
    return key;
}

// The path component that starts at from, up to the next '\' or the end.
std::string_view component_at(std::string_view path, std::size_t from) {
    // A start past the end gives an empty view, and a start equal to the size also gives an empty
    // one; for example, "A\B\C" from 2 gives "B", and from 4 gives "C".
    if (from > path.size()) return {};
    const std::size_t end = path.find('\\', from);
    return path.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
}

}  // namespace

// Assigning a fresh NameList drops every name, directory, lookup entry and held key from an
// earlier use, so only the three settings given here survive.
void init_name_list(NameList& list, int capacity, bool dedupe, bool check_exclusions) {
    list = NameList{};
    list.capacity = capacity;
    list.dedupe = dedupe;
    list.check_exclusions = check_exclusions;
}

void to_backslashes(std::string& path) {
    for (char& c : path)
        if (c == '/') c = '\\';
}

std::size_t split_path(std::string_view path) {
    // Worked cases: "C:\DIR\F.TXT" gives 7, "C:F.TXT" gives 2, and "F.TXT" gives 0. The directory
    // part therefore keeps its trailing '\' or ':'.
    const std::size_t cut = path.find_last_of("\\:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

bool wildcard_match(std::string_view name, std::string_view pattern) {
    return platform::dos_wildcard_match(name, pattern);
}

Adding add_name(Run& run, NameList& list, std::string_view name, int* added_count) {
    // The capacity test comes before the exclusion test, so a full list reports NoRoom even for a
    // name that would have been excluded. With a capacity of 0, every call gives NoRoom.
    if (list.count() >= list.capacity) {
        write_message(run, format_text("Exceeded name limit of %d at %s\n", list.capacity,
                                       shown_name(run, name).c_str()));
        return Adding::NoRoom;
    }
    // An excluded name counts as done but is neither stored nor counted in added_count.
    if (list.check_exclusions && is_excluded(run, name)) return Adding::Done;
    const std::size_t d = split_path(name);
    const std::string directory(name.substr(0, d));
    const std::string_view name_part = name.substr(d);
    try {
        // Any allocation failure in the lookup, the held set or the vectors lands in the bad_alloc
        // handler below, which prints the message and returns NoRoom.
        const auto known = list.directory_lookup.find(directory);
        uint16_t index = 0;
        if (known != list.directory_lookup.end()) {
            index = known->second;
            // Duplicates can only exist under a directory already known; for a new directory, the
            // held check is not needed.
            if (list.dedupe && list.held.count(held_key(index, name_part))) return Adding::Done;
        } else {
            list.directories.push_back(directory);
            // Directory indices are 1-based: the first directory stored gets 1, because the size
            // is read after the push. get_name and is_excluded subtract 1 again, so index 0 is
            // never used.
            index = static_cast<uint16_t>(list.directories.size());
            list.directory_lookup.emplace(directory, index);
        }
        if (list.dedupe) list.held.insert(held_key(index, name_part));
        list.names.emplace_back(name_part);
        list.directory_index.push_back(index);
    } catch (const std::bad_alloc&) {
        // The original format "%s%\n" carries a stray '%' that printed nothing.
        write_message(run, format_text("No available memory to store %s\n", shown_name(run, name).c_str()));
        return Adding::NoRoom;
    }
    // Only names actually stored are counted; excluded and duplicate names return earlier.
    if (added_count) ++*added_count;
    return Adding::Done;
}

namespace {

// The directory search of add_names; entered holds every directory searched so far.
Adding add_found_names(Run& run, NameList& list, std::string_view pattern, bool recurse, FoundFiles found,
                       int* added_count, std::set<platform::FileIdentity>& entered) {
    // The keyboard is polled once for each directory searched, so a deep recursive search still
    // gives the keyboard check a chance.
    poll_keyboard(run);
    const std::size_t d = split_path(pattern);
    const std::string_view directory = pattern.substr(0, d);
    const std::string_view name_part = pattern.substr(d);
    // Plain passes a mask of 0. Every other mode adds the hidden, system and read-only bits, and
    // WithDirectories also adds the directory bit.
    uint16_t mask = 0;
    if (found != FoundFiles::Plain) mask |= platform::DOS_HIDDEN | platform::DOS_SYSTEM | platform::DOS_READ_ONLY;
    if (found == FoundFiles::WithDirectories) mask |= platform::DOS_DIRECTORY;

    for (const platform::FindEntry& e : platform::find_files(pattern, mask)) {
        if (e.name == "." || e.name == "..") continue;
        // Each name found is stored with the pattern's directory part in front and is upper-cased,
        // the same form that add_names gives a name it does not search for.
        std::string full = upper_cased(std::string(directory) + e.name);
        // A name that is too long is reported and counted as an error, and the search goes on with
        // the next entry instead of ending.
        if (full.size() > PATH_MAX_CHARS) {
            // A Linux name can make a path longer than the program keeps.
            write_message(run, format_text("Can't open %s\n", shown_name(run, full).c_str()));
            count_error(run, exit_code_for_message(FatalText::CantOpen));
            continue;
        }
        // NoRoom stops the whole search at once and passes up through every level of recursion.
        if (add_name(run, list, full, added_count) == Adding::NoRoom) return Adding::NoRoom;
    }
    if (!recurse) return Adding::Done;

    // Subdirectories are listed with the same attribute bits as the files, so hidden or system
    // directories are entered only in the modes that set those bits.
    const uint16_t dir_mask = platform::DOS_DIRECTORY | mask;
    // Subdirectories are listed with "*.*" rather than with the name pattern, because a directory
    // must be entered even if its own name does not match the pattern.
    for (const platform::FindEntry& e : platform::find_files(std::string(directory) + "*.*", dir_mask)) {
        // The listing can also return files, so every entry without the directory bit is passed
        // over here.
        if (!(e.attributes & platform::DOS_DIRECTORY) || e.name == "." || e.name == "..") continue;
        // A link to a directory is not followed, and a directory met again (a bind mount of one
        // above it) is not searched again: the walk ends, and finds each file once.
        if (e.symbolic_link || !entered.insert(e.identity).second) continue;
        // The + 2 covers the '\' added after the subdirectory and one more character. For example,
        // directory "A\" (2), entry "SUB" (3) and name part "*.*" (3) give 10. If the limit is
        // reached, only the remaining subdirectories at this level are given up; the caller's own
        // loop goes on.
        if (directory.size() + e.name.size() + name_part.size() + 2 >= SEARCH_PATH_LIMIT) {
            write_message(run, format_text("Exceeded maximum path size of %d at %s\n",
                                           static_cast<int>(SEARCH_PATH_LIMIT), shown_name(run, directory).c_str()));
            return Adding::Done;
        }
        // The sub-pattern keeps the original name part, so the same wildcard is applied at every
        // depth.
        const std::string sub = upper_cased(std::string(directory) + e.name + "\\" + std::string(name_part));
        if (add_found_names(run, list, sub, true, found, added_count, entered) == Adding::NoRoom)
            return Adding::NoRoom;
    }
    return Adding::Done;
}

}  // namespace

Adding add_names(Run& run, NameList& list, std::string_view pattern, bool search_disk, bool recurse,
                 FoundFiles found, int* added_count) {
    // Without a disk search, the pattern itself is stored as one name, wildcards and all.
    if (!search_disk) {
        poll_keyboard(run);
        return add_name(run, list, upper_cased(pattern), added_count);
    }
    // The starting directory is seeded first, so a link or mount leading back to the top is not
    // searched a second time. An empty directory part stands for the current directory. If
    // file_identity returns nothing, the set starts empty.
    std::set<platform::FileIdentity> entered;
    const std::string_view directory = pattern.substr(0, split_path(pattern));
    if (const auto top = platform::file_identity(directory.empty() ? std::string_view(".") : directory))
        entered.insert(*top);
    return add_found_names(run, list, pattern, recurse, found, added_count, entered);
}

std::string get_name(const NameList& list, int index) {
    // The index must be below the list's count; nothing here checks it.
    return list.directories[list.directory_index[static_cast<std::size_t>(index)] - 1] +
           list.names[static_cast<std::size_t>(index)];
}

std::string typed_name_in_code_page(const Run& run, const std::string& typed) {
    if (!run.console.utf8_locale) return typed;
    // A name made only of bytes below 0x80 is returned as it stands. If conversion fails, the
    // typed bytes are kept as well.
    const bool beyond_ascii = std::any_of(typed.begin(), typed.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (!beyond_ascii) return typed;
    return platform::utf8_to_archive_text(typed).value_or(typed);
}

bool is_excluded(const Run& run, std::string_view name) {
    const NameList& ex = run.names.exclusion;
    const std::size_t n = split_path(name);
    const std::string_view name_dir = name.substr(0, n);
    const std::string_view name_part = name.substr(n);
    // Entries are tried in order, and the first one that matches excludes the name.
    for (int i = 0; i < ex.count(); ++i) {
        const std::string& entry_dir = ex.directories[ex.directory_index[static_cast<std::size_t>(i)] - 1];
        const std::string& entry_name = ex.names[static_cast<std::size_t>(i)];
        const std::size_t d = entry_dir.size();
        // An entry with a directory part and no name part excludes by prefix. Because the
        // directory part ends in '\' or ':', "TMP\" excludes "TMP\A" and "TMP\SUB\B" but not
        // "TMPX".
        if (d > 0 && entry_name.empty()) {
            // A directory entry excludes everything below it.
            if (name.size() >= d && platform::equal_ignoring_case(name.substr(0, d), entry_dir)) return true;
            continue;
        }
        // An entry without a directory matches the name part in any directory. An entry with a
        // directory part must equal the name's directory, ignoring case. For example, "SRC\*.BAK"
        // excludes "SRC\X.BAK" but not "SRC\OLD\X.BAK".
        if ((d == 0 || (d == n && platform::equal_ignoring_case(name_dir, entry_dir))) && wildcard_match(name_part, entry_name))
            return true;
    }
    return false;
}

std::size_t reduce_stored_path(std::string_view path, StoredPath mode) {
    if (mode == StoredPath::Whole) return 0;
    std::size_t i = 0;
    // Trace for "C:.\DIR\F" in a mode that is neither Whole nor DriveDropped: the drive moves i to
    // 2, ".\" moves it to 4, and the result is "DIR\F". For "C:\DIR", the single '\' moves i to 3.
    // Only one "..\" is removed, so "..\..\X" keeps "..\X".
    if (path.size() >= 2 && path[1] == ':') i = 2;
    if (mode == StoredPath::DriveDropped) return i;
    const std::string_view rest = path.substr(i);
    if (rest.substr(0, 2) == ".\\")
        i += 2;
    else if (rest.substr(0, 3) == "..\\")
        i += 3;
    if (i < path.size() && path[i] == '\\') ++i;
    return i;
}

std::string normalize_for_match(Run& run, std::string_view path) {
    // Include entries pass through here so that they are cut and upper-cased under the same
    // stored-path rule as the paths they are compared with.
    return upper_cased(path.substr(reduce_stored_path(path, stored_path(run.settings))));
}

Named select_by_include_list(Run& run, int member_number) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const std::string_view path = h.name;
    const bool is_backup = (h.flags & FLAG_BACKUP) != 0;
    const NameList& list = run.names.include;

    // The entries in the form they are matched in, made once for the run.
    std::vector<IncludePattern>& patterns = run.names.patterns;
    // The cache is rebuilt only when its size differs from the list's count. If entries are
    // replaced without changing the count, the old patterns stay in use.
    if (patterns.size() != static_cast<std::size_t>(list.count())) {
        patterns.clear();
        for (int i = 0; i < list.count(); ++i) {
            IncludePattern p;
            p.text = normalize_for_match(run, get_name(list, i));
            p.directory_length = split_path(p.text);
            std::size_t end = 0;
            // first and last start equal, so a bare number such as "5" covers only member 5, and
            // "5-9" sets last to 9.
            p.first = p.last = parse_switch_number(p.text, &end);
            if (end < p.text.size() && p.text[end] == '-')
                p.last = parse_switch_number(std::string_view(p.text).substr(end + 1));
            else if (end < p.text.size())
                p.last = p.first - 1;  // a number followed by anything else matches only itself
            patterns.push_back(std::move(p));
        }
    }

    const Backups backup_rule = backups(s);
    const PathMatch path_rule = path_match(s);
    for (int i = 0; i < list.count(); ++i) {
        // states runs parallel to the include list, and only Active entries take part.
        if (run.names.states[static_cast<std::size_t>(i)] != NameState::Active) continue;
        const IncludePattern& p = patterns[static_cast<std::size_t>(i)];
        const std::size_t d = p.directory_length;
        const std::string_view entry_dir = std::string_view(p.text).substr(0, d);
        const std::string_view entry_name = std::string_view(p.text).substr(d);

        // In number mode, the backup and path rules are never consulted; only the numbers decide.
        if (s.match_by_number) {
            if (member_number == p.first || (p.first <= member_number && member_number <= p.last)) return Named::Yes;
            continue;
        }
        // The backup rule is checked for each active entry but decides for the whole member. A
        // conflicting backup flag returns No at the first active entry reached, whatever the later
        // entries say.
        if ((backup_rule == Backups::Skip && is_backup) || (backup_rule == Backups::Only && !is_backup)) return Named::No;

        bool match = false;
        // The entry's directory must be a prefix of the stored path, and the single component
        // after it must match the name. For example, "SRC\*.C" selects "SRC\MAIN.C" but not
        // "SRC\LIB\X.C", while "SRC\*" selects the component "LIB" and so the whole subtree under
        // it.
        if (path_rule == PathMatch::WholeDirectories) {
            match = path.size() >= d && platform::equal_ignoring_case(path.substr(0, d), entry_dir) &&
                    wildcard_match(component_at(path, d), entry_name);
        } else if (path_rule == PathMatch::NameAnywhere && d == 0) {
            // For an entry without a directory part, only the member's name part is compared,
            // whatever directory the member is stored in.
            match = wildcard_match(path.substr(h.entry_name_position), entry_name);
        } else {
            // The stored directory must have exactly the entry's directory length and be equal to
            // it, ignoring case.
            const std::size_t member_dir = h.entry_name_position;
            match = member_dir == d && platform::equal_ignoring_case(path.substr(0, d), entry_dir) &&
                    wildcard_match(path.substr(member_dir), entry_name);
        }
        if (match) return Named::Yes;
    }
    return Named::No;
}

bool named_by_user(const Run& run, std::string_view name) {
    // Only the given name is upper-cased; the stored entries are compared exactly, without the
    // stored-path reduction that select_by_include_list applies.
    const std::string wanted = upper_cased(name);
    const NameList& list = run.names.include;
    for (int i = 0; i < list.count(); ++i) {
        if (run.names.states[static_cast<std::size_t>(i)] != NameState::Active) continue;
        const std::string entry = get_name(list, i);
        // Entries containing '*' or '?' never count as named by the user.
        if (entry.find_first_of("*?") == std::string::npos && entry == wanted) return true;
    }
    return false;
}

bool passes_filters(Run& run) {
    const Settings& s = run.settings;
    const uint32_t t = run.header.timestamp;
    // A date of 0 turns a switch off even when it was given. The after date is inclusive (t <
    // after rejects the member), and the before date is exclusive (t >= before rejects it). Both
    // are compared as unsigned 32-bit values.
    if (s.after_date_given && s.after_date != 0 && t < s.after_date) return false;
    if (s.before_date_given && s.before_date != 0 && t >= s.before_date) return false;
    return !is_excluded(run, run.header.name);
}

}  // namespace oku
