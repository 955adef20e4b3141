// Output files, directories and disk space over the platform layer.
#include "members/files.hpp"

#include <algorithm>

#include "console/console.hpp"
#include "format/records.hpp"
#include "members/member_work.hpp"
#include "platform/fs.hpp"
#include "platform/output.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {

// Passes the mode through to the platform stream opener unchanged; set_file_timestamp uses it to
// try a read-write open and then a read-only one.
platform::OpenResult open_shared(platform::File& f, std::string_view path, std::string_view mode) {
    return platform::open_stream(f, path, mode);
}

// Every outcome but Opened gives false. Only a link is reported here; an interrupted open lets the
// keyboard be polled, and a plain failure stays silent so the caller can decide what to say.
bool open_named_output(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    switch (platform::open_output(f, path, mode, platform::OutputKind::Special)) {
    case platform::OutputStatus::Opened:
        return true;
    case platform::OutputStatus::Link:
        write_stdout(run, shown_name(run, path) + " is a symbolic link, not written through\n");
        return false;
    case platform::OutputStatus::Interrupted:
        poll_keyboard(run);
        return false;
    case platform::OutputStatus::Failed:
        break;
    }
    return false;
}

// An existing target that is not a link is replaced only after the user agrees, or with -y or an
// automatic 'O'. A No ends the run with CantOpen. A link skips the question and is reported by
// open_named_output.
bool open_output_checked(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    const Settings& s = run.settings;
    if (!platform::is_link(path) && file_exists(path) && !s.assume_yes && !auto_yes(s, 'O')) {
        write_stdout(run, shown_name(run, path) + " exists, Overwrite? ");
        if (ask_question(run, OnEnter::AskAgain) == Answer::No) fatal_error(run, FatalText::CantOpen, path);
    }
    return open_named_output(run, f, path, mode);
}

// Each piece of text is flushed at once, so a short write is caught here and not at close. A
// failed write or flush counts as a full disk and ends the run.
void write_index(Run& run, std::string_view text) {
    if (!platform::write_text(commands_of(run).index_file, text) || !platform::flush_file(commands_of(run).index_file))
        fatal_error(run, Fatal::DiskFull);
}

// Maps the platform's status one to one onto OutputOpen and prints nothing, so open_output in
// extraction can choose the message and whether to ask for another name.
OutputOpen open_named_target(platform::File& f, const std::string& path, std::string_view mode,
                             platform::OutputKind kind) {
    switch (platform::open_output(f, path, mode, kind)) {
    case platform::OutputStatus::Opened: return OutputOpen::Opened;
    case platform::OutputStatus::Link: return OutputOpen::Link;
    case platform::OutputStatus::Interrupted: return OutputOpen::Interrupted;
    case platform::OutputStatus::Failed: break;
    }
    return OutputOpen::Failed;
}

namespace {

// The end of a path's directory part: after its last separator or drive colon.
std::size_t directory_end(std::string_view path) {
    // For "OUT\SUB\F.TXT" the last separator is at 7, so the directory part ends at 8; "C:F" gives
    // 2, and a bare "F" gives 0.
    const std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// The length of path's part that is the user's directory: the run's target base when path begins
// with it. A path that does not (none is formed so) is the user's up to its last directory.
std::size_t user_part(const MemberWork& work, std::string_view path) {
    // With target_base "OUT\" and path "OUT\SUB\F", the user's part is 4 characters, so only "SUB"
    // and what follows are walked through the target tree.
    const std::string& base = work.target_base;
    return path.substr(0, base.size()) == base ? base.size() : directory_end(path);
}

// Whether the directory a path prefix names is there: the user's part looked at by its path, the
// rest through the target tree.
enum class Presence { Directory, Missing, Blocked };

// A prefix inside the user's part is looked at by name, and an entry that is not a directory
// blocks it. Beyond that part it counts as Missing only when the walk stopped exactly at the
// prefix's end; any other stop counts as Blocked.
Presence directory_presence(Run& run, const std::string& prefix, std::size_t user_length) {
    if (prefix.size() < user_length) {
        const auto attributes = platform::get_attributes(prefix);
        if (!attributes) return Presence::Missing;
        return (*attributes & platform::DOS_DIRECTORY) ? Presence::Directory : Presence::Blocked;
    }
    const platform::Reached r = platform::reach_directory(commands_of(run).target_tree, prefix, user_length);
    if (r.status == platform::Reach::Reached) return Presence::Directory;
    if (r.status == platform::Reach::Missing && r.stopped_at == prefix.size()) return Presence::Missing;
    return Presence::Blocked;
}

// Beyond the user's part the parent is reached through the target tree and the new directory is
// made inside it by its last name. An unreached parent makes nothing and gives false.
bool make_one_directory(Run& run, const std::string& prefix, std::size_t user_length) {
    if (prefix.size() < user_length) return platform::make_directory(prefix);
    const std::size_t end = directory_end(prefix);
    const platform::Reached parent =
        platform::reach_directory(commands_of(run).target_tree, std::string_view(prefix).substr(0, end), user_length);
    return parent.status == platform::Reach::Reached &&
           platform::make_directory_in(*parent.directory, std::string_view(prefix).substr(end));
}

}  // namespace

// The entry name is filled in even when its directory cannot be reached, but it is looked up only
// when the directory was reached. The result is also kept in work.looked_up, together with the
// path.
TargetPlace look_up_target(Run& run, MemberWork& work, std::string_view path) {
    TargetPlace place;
    const std::size_t end = directory_end(path);
    place.directory = platform::reach_directory(commands_of(run).target_tree, path.substr(0, end), user_part(work, path));
    place.entry.name = std::string(path.substr(end));
    if (place.directory.status == platform::Reach::Reached)
        place.entry = platform::look_up_entry(*place.directory.directory, path.substr(end));
    work.looked_up.path = std::string(path);
    work.looked_up.place = place;
    return place;
}

// Walks the path one prefix at a time and makes each missing directory in turn. For
// "OUT\A\B\F.TXT" the prefixes are "OUT", "OUT\A" and "OUT\A\B".
MadeDirectories make_directories(Run& run, const MemberWork& work, const std::string& path, bool yes, uint16_t file_type) {
    yes = yes || auto_yes(run.settings, 'C');
    const std::size_t user_length = user_part(work, path);
    std::size_t start = reduce_stored_path(path, StoredPath::Reduced);
    bool end_taken = false;
    for (;;) {
        std::size_t boundary = path.find_first_of("\\/", start);
        if (boundary == std::string::npos) {
            // A file's own name is never made. A directory member's whole path is taken once as
            // the last prefix, unless the path ends in a separator.
            if (file_type != TYPE_DIRECTORY || end_taken || start >= path.size()) return MadeDirectories::Ready;
            boundary = path.size();
            end_taken = true;
        }
        const std::string prefix = path.substr(0, boundary);
        start = boundary + 1;
        // An empty prefix, from a leading separator, or a bare drive such as "C:" is not a
        // directory to make.
        if (prefix.empty() || prefix.back() == ':') continue;
        const Presence presence = directory_presence(run, prefix, user_length);
        if (presence == Presence::Directory) continue;
        // The question is asked at most once. After a Yes, later missing directories are made
        // without asking; after a No, those made so far stay.
        if (presence == Presence::Missing && !yes) {
            write_message(run, shown_name(run, path) + ", Create this directory? ");
            if (ask_question(run, OnEnter::AskAgain) == Answer::No) return MadeDirectories::Declined;
            yes = true;
        }
        // A blocked prefix fails without any attempt to make it.
        if (presence == Presence::Blocked || !make_one_directory(run, prefix, user_length)) {
            write_message(run, "Can't make directory " + shown_name(run, prefix) + "\n");
            return MadeDirectories::Failed;
        }
    }
}

// Tries stem.000 through stem.999 and takes the first name that is free. For "OUT\F.TXT" the stem
// is "OUT\F", so the first candidate is "OUT\F.000"; a name without a dot keeps all of it as its
// stem.
NumberedName numbered_name(Run& run, MemberWork& work, std::string& path) {
    const std::size_t name_start = split_path(path);
    const std::size_t dot = path.find('.', name_start);
    const std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot);
    // The candidates stand in one directory: it is reached once.
    const TargetPlace place = look_up_target(run, work, path);
    platform::HeldDirectory* const dir =
        place.directory.status == platform::Reach::Reached ? place.directory.directory.get() : nullptr;
    std::string candidate;
    for (int n = 0; n <= 999; ++n) {
        candidate = stem + format_text(".%03d", n);
        // When the directory cannot be reached, no candidate can be checked, so ".000" is taken at
        // once.
        if (dir == nullptr ||
            platform::look_up_entry(*dir, std::string_view(candidate).substr(directory_end(candidate))).kind ==
                platform::EntryKind::Missing) {
            path = candidate;
            return NumberedName::Found;
        }
    }
    // All 1000 names are taken; the message names the last candidate, stem.999.
    write_message(run, shown_name(run, candidate) + " exists, ");
    return NumberedName::AllTaken;
}

FileResult set_volume_label(std::string_view, char, uint32_t) { return FileResult::Failed; }

// Any entry whose attributes can be read counts as existing, a directory included.
bool file_exists(std::string_view path) { return platform::get_attributes(path).has_value(); }

bool is_directory(std::string_view path) {
    const auto a = platform::get_attributes(path);
    return a && (*a & platform::DOS_DIRECTORY);
}

bool file_in_use(std::string_view path) { return platform::file_in_use(path); }

// Only a regular file that is not in use is deleted. A directory, a link, a device or a missing
// path gives Failed and is left untouched.
FileResult delete_output_file(std::string_view path) {
    if (platform::path_kind(path) != platform::PathKind::Regular || file_in_use(path)) return FileResult::Failed;
    return platform::delete_file(path) ? FileResult::Done : FileResult::Failed;
}


// A link is accepted as well as a regular file. A character device is refused only after it was
// opened, and the file is closed in either case.
FileResult set_file_timestamp(std::string_view path, uint32_t timestamp) {
    const platform::PathKind kind = platform::path_kind(path);
    if (kind != platform::PathKind::Regular && kind != platform::PathKind::Link) return FileResult::Failed;
    platform::File f;
    if (open_shared(f, path, "rb+") != platform::OpenResult::Opened &&
        open_shared(f, path, "rb") != platform::OpenResult::Opened)
        return FileResult::Failed;
    const bool ok = !platform::is_character_device(f) && platform::set_file_timestamp(f, timestamp);
    platform::close_file(f);
    return ok ? FileResult::Done : FileResult::Failed;
}

// When the free space cannot be learned, 0x7FFFFFFF is returned in its place, and fits_disk
// compares against that.
uint64_t disk_free_bytes(std::string_view path) { return platform::free_space(path).value_or(0x7FFFFFFF); }

// For size 5000 and cluster 4096: (5000 + 4095) / 4096 = 2, so the result is 8192. A size of 0
// gives 0, and a cluster of 0 is treated as 1, which leaves the size unchanged.
uint64_t whole_clusters(uint64_t size, uint32_t cluster) {
    const uint64_t unit = std::max<uint32_t>(cluster, 1);
    return (size + unit - 1) / unit * unit;
}

// When the allocation unit cannot be learned, 1024 is used.
uint32_t cluster_size(std::string_view path) { return platform::allocation_unit(path).value_or(1024); }

}  // namespace oku
