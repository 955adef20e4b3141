// Extracting one member: to a file (E, X, B) or to standard output (P, S).
//
// The member's target is the base directory followed by the part of its stored path the command
// keeps. Whatever the archive says, that part stays inside the target: drive letters and leading
// separators are dropped, '/' and '\' both separate, a name that still holds a ".." component is
// refused, and every directory below the target is reached through the run's target tree, never
// through a symbolic link. A member whose stored name is longer than the program keeps is not
// written under the cut name. The kept part is converted from the archive's code page to UTF-8
// once, after those checks, when the target path is formed; a name of 932 whose trail byte is 0x5C
// stays one name.
//
// The member is written to a new file beside its target and takes the target's name only once it
// passed (member_output.hpp): a member that fails leaves an existing file as it was. A file
// continued from an earlier volume or at a -jx position is written where it stands and keeps what it
// held.
#include <algorithm>

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "format/records.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "members/output.hpp"
#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/output.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// Longest path a target may have.
constexpr std::size_t TARGET_PATH_MAX = 511;

// The temporary file of command B: a new file for every member, created exclusively.
constexpr std::string_view EXECUTE_TEMP_FILE = "OKUTEMP.$$$";

std::string_view name_part_of(const HeaderRecord& h) { return std::string_view(h.name).substr(h.entry_name_position); }

bool has_data(const HeaderRecord& h) { return h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT; }

// CRC register (preset, no final XOR) over the member's name from its last component: the parts
// of a split member must agree on it.
uint32_t name_crc(const HeaderRecord& h) {
    Crc32 c;
    crc_preset(c);
    crc_string(c, name_part_of(h));
    return c.value;
}

// The part of a member's stored path that may go below the target directory, or nothing when a
// ".." component would lead out of it.
std::optional<std::string> confined_path(std::string_view kept) {
    for (;;) {
        if (kept.size() >= 2 && kept[1] == ':') {
            kept.remove_prefix(2);
        } else if (!kept.empty() && (kept.front() == '\\' || kept.front() == '/')) {
            kept.remove_prefix(1);
        } else {
            break;
        }
    }
    std::size_t i = 0;
    while (i <= kept.size()) {
        std::size_t j = kept.find_first_of("\\/", i);
        if (j == std::string_view::npos) j = kept.size();
        if (kept.substr(i, j - i) == "..") return std::nullopt;
        i = j + 1;
    }
    return std::string(kept);
}

// The directory part of a path typed by the user: nothing of it is checked for links.
std::string directory_of(std::string_view path) { return std::string(path.substr(0, split_path(path))); }

bool auto_yes_n(const Settings& s) { return auto_yes(s, 'N'); }

// Standard output between a member's bytes and the next: flushed, and a file that did not take
// them all is a full disk (a short write to the console or another device is let pass).
void finish_stdout(Run& run) {
    if (!platform::flush_file(run.console.out) && !platform::is_character_device(run.console.out))
        fatal_error(run, Fatal::DiskFull);
}

// How the member's output file may be opened when the user named it (-jw): the temporary file of B
// only as a new file, any other also as a character device.
platform::OutputKind direct_kind(const Settings& s) {
    if (s.execute_mode && s.single_output_file == EXECUTE_TEMP_FILE) return platform::OutputKind::Exclusive;
    return platform::OutputKind::Special;
}

// "NAME is a symbolic link, not written through"
void say_link(Run& run, const std::string& path) {
    write_stdout(run, shown_name(run, path) + " is a symbolic link, not written through\n");
}

// "Skipped NAME" for a member whose data has already been passed over.
void say_skipped(Run& run) { write_message(run, "Skipped " + shown_member_name(run, run.header.name) + "\n"); }

// -jd: the member fits when the free space where it goes holds it (its declared size rounded up to
// whole clusters) and the reserve.
bool fits_disk(Run& run, uint64_t& need) {
    const Settings& s = run.settings;
    const uint64_t unit = std::max<uint32_t>(run.cluster_size, 1);
    need = (uint64_t{run.header.original_size} + unit - 1) / unit * unit;
    const uint64_t free = disk_free_bytes(s.base_directory);
    return free >= need && free - need >= s.disk_reserve;
}

// The target path of the member, or nothing when it is refused (the reason shown, the member
// skipped and counted). run.target_base becomes the part of it that is the user's.
std::optional<std::string> target_path(Run& run) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    std::string path;
    if (s.single_output_given) {
        path = s.single_output_file;
        run.target_base = directory_of(path);
    } else {
        if (h.name_cut) {
            // What is kept of a longer stored name would name another file.
            write_stdout(run, "Can't open " + shown_name(run, h.name) + "\n");
            skip_member(run);
            count_error(run);
            return std::nullopt;
        }
        const std::string_view stored = s.full_paths ? std::string_view(h.name) : name_part_of(h);
        const std::string kept = s.full_paths ? normalize_for_match(run, stored) : std::string(stored);
        const std::optional<std::string> confined = confined_path(kept);
        if (!confined) {
            write_message(run, "Path leads outside the target directory, ");
            skip_member(run);
            count_error(run);
            return std::nullopt;
        }
        run.target_base = s.base_directory;
        path = s.base_directory + platform::archive_text_to_utf8(*confined);
    }
    if (path.size() > TARGET_PATH_MAX) {
        write_stdout(run, "Can't open " + shown_name(run, path) + "\n");
        skip_member(run);
        count_error(run);
        return std::nullopt;
    }
    return path;
}

// A part continuing the member whose earlier part waits in PendingOutput: its output goes on.
void continue_pending(Run& run) {
    PendingOutput& pending = run.pending;
    if (name_crc(run.header) != pending.name_crc) {
        // The parts written so far stay, and the end of the run says so.
        const std::string shown = pending.output.shown;
        if (settle_pending_output(run, pending)) {
            run.output = MemberOutput{};
            run.output.kind = MemberOutput::Kind::InPlace;
            run.output.shown = shown;
        }
        fatal_error(run, Fatal::InvalidVolumeSequence);
    }
    run.output = std::move(pending.output);
    run.output.continued = true;
    pending.output = MemberOutput{};
}

// A directory member: its directory must be there now (made by check_existing_target, or there
// before), a directory of its own and no link. false when it is not (the member skipped).
bool directory_ready(Run& run, const std::string& path) {
    const TargetPlace place = look_up_target(run, path);
    if (place.directory.status == platform::Reach::Link || place.entry.kind == platform::EntryKind::Link) {
        // A directory that is a link: neither its time nor its attributes go through it.
        say_link(run, path);
        skip_member(run);
        count_error(run);
        return false;
    }
    if (place.entry.kind == platform::EntryKind::Directory) return true;
    const MadeDirectories made = run.output.directories;
    // A file in its place, or a directory that could not be made: no directory, no good member.
    if (made != MadeDirectories::Failed && made != MadeDirectories::Declined)
        write_message(run, "Can't make directory " + shown_name(run, path) + "\n");
    skip_member(run);
    if (made != MadeDirectories::Declined) count_error(run);
    return false;
}

// Opens the member's output file at path, asking for another name while it cannot be opened. false
// when the member was skipped.
bool open_output(Run& run, std::string& path) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    for (;;) {
        const bool update = h.is_continued || (s.start_position_given && s.start_position > 0);
        OutputOpen opened;
        if (s.single_output_given) {
            const bool text = h.file_type == TYPE_TEXT;
            const char* mode = update ? (text ? "r+" : "rb+") : (text ? "w" : "wb");
            const platform::OutputKind kind = direct_kind(s);
            // The user agreed to replace what is there: a new file takes its name.
            if (kind == platform::OutputKind::Exclusive) delete_output_file(path);
            opened = open_direct_output(run, path, mode, kind);
        } else {
            opened = open_member_output(run, path, update);
        }
        if (opened == OutputOpen::Opened) return true;
        if (opened == OutputOpen::Interrupted) poll_keyboard(run);
        if (opened == OutputOpen::Link)
            say_link(run, path);
        else if (opened == OutputOpen::OtherLinks)
            write_stdout(run, shown_name(run, path) + " has other links, not written in place\n");
        else
            write_stdout(run, "Can't open " + shown_name(run, path) + "\n");
        if (s.assume_yes || auto_yes_n(s)) {
            skip_member(run);
            count_error(run);
            return false;
        }
        if (ask_new_name(run, path) == 0) return false;
    }
}

// Places a file written where it stands at the member's continuation point: with -jx at
// start_position (or the file's end, when it is shorter), otherwise at the header's
// extended_position. The output counts as the member's only once it is placed: a file that cannot
// be placed ("Can't seek to position %ld in file") is left as it was, without a word.
void position_output(Run& run) {
    const Settings& s = run.settings;
    MemberOutput placing = std::move(run.output);
    run.output = MemberOutput{};
    platform::File& f = placing.file;
    if (s.start_position_given) {
        const int64_t end = platform::file_length(f);
        platform::seek_file(f, std::min<int64_t>(end, s.start_position));
    } else {
        position_file(run, run.header.extended_position, f);
    }
    run.output = std::move(placing);
}

// The target, checked, its directories made, its output opened: false when the member was skipped.
bool prepare_target(Run& run, std::string& path) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    run.output = MemberOutput{};
    run.output.shown = path;
    const int r = check_existing_target(run, path);
    if (r == 1 || (r == -1 && auto_yes_n(s))) {
        skip_member(run);
        return false;
    }
    if (r == -1 && ask_new_name(run, path) == 0) return false;
    if (h.file_type == TYPE_DIRECTORY) {
        // With -jw the target is the user's one file: a directory member makes nothing there.
        if (!s.single_output_given && !directory_ready(run, path)) return false;
        run.output = MemberOutput{};
        run.output.shown = path;
        return true;
    }
    if (!has_data(h)) return true;
    if (!open_output(run, path)) return false;
    // A new file stands at its start; one written where it stands is placed first.
    if (run.output.kind != MemberOutput::Kind::Staged) position_output(run);
    return true;
}

// "Extracting NAME[ to PATH][ at position N]" on standard output.
void announce(Run& run) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const MemberOutput& out = run.output;
    if (s.names_only_display || platform::archive_text_to_utf8(h.name) == out.shown)
        write_stdout(run, "Extracting " + display_name(run, h.name));
    else
        write_stdout(run, "Extracting " + display_name(run, h.name) + " to " + display_path(run, out.shown));
    if ((h.is_continued || s.start_position_given) && platform::is_open(out.file))
        write_stdout(run, format_text(" at position %ld", static_cast<long>(platform::tell_file(out.file))));
}

// After the member's bytes: a part that continues in the next volume keeps its file open in
// PendingOutput (true); any other file is closed with the member's time and attributes, a directory
// gets its time.
bool finish_output(Run& run) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    MemberOutput& out = run.output;
    if (h.continues_next_volume && platform::is_open(out.file)) {
        PendingOutput& pending = run.pending;
        pending.output = std::move(out);
        out = MemberOutput{};
        out.shown = pending.output.shown;
        pending.name_crc = name_crc(h);
        pending.timestamp = h.timestamp;
        write_message(run, "Continued on next volume, ");
        return true;
    }
    const bool attributes = h.host_os == HOST_MSDOS && !s.execute_mode;
    if (platform::is_open(out.file)) {
        if (!close_member_output(run, out, h.timestamp, attributes, h.file_access_mode & platform::DOS_SETTABLE_ATTRIBUTES))
            fatal_error(run, Fatal::DiskFull);
    } else if (h.file_type == TYPE_DIRECTORY && !s.single_output_given) {
        const TargetPlace place = look_up_target(run, out.shown);
        if (place.entry.kind == platform::EntryKind::Directory)
            platform::set_entry_timestamp(*place.directory.directory, place.entry.name, h.timestamp);
    }
    return false;
}

// The member was stopped to keep the -jd reserve: its output goes, the member is skipped.
void give_up_for_space(Run& run) {
    write_message(run, "Not enough disk space, ");
    say_skipped(run);
    count_error(run);
    abandon_member_output(run, run.output);
}

}  // namespace

int ask_new_name(Run& run, std::string& path) {
    for (;;) {
        if (run.settings.flush_before_question) flush_keyboard(run);
        write_stdout(run, "Enter new filename (C/R skips): ");
        std::string line;
        read_line(run, line, TARGET_PATH_MAX + 1);
        if (line.empty()) {
            skip_member(run);
            return 0;
        }
        to_backslashes(line);
        platform::upper_case_typed(line);
        path = line;
        // A name the user typed is theirs: none of its directories is checked for links.
        run.target_base = directory_of(path);
        if (check_existing_target(run, path) == 0) return 1;
    }
}

int check_existing_target(Run& run, std::string& path) {
    Settings& s = run.settings;
    HeaderRecord& h = run.header;
    const std::string shown = display_path(run, path);
    const bool continuing = h.is_continued || s.start_position_given;
    const TargetPlace place = look_up_target(run, path);
    const platform::Entry& existing = place.entry;
    // The directories of a target whose directory is there are all there (a directory member's own
    // is the one to make).
    const bool directories_there =
        place.directory.status == platform::Reach::Reached && h.file_type != TYPE_DIRECTORY;
    if (existing.kind == platform::EntryKind::Missing) {
        if (!s.freshen_only && !h.is_continued) {
            if (!directories_there) run.output.directories = make_directories(run, path, s.assume_yes != 0, h.file_type);
            return 0;
        }
        if (h.is_continued && s.start_position_given && s.start_position == 0) {
            bool yes = s.assume_yes || auto_yes(s, 'A');
            if (!yes) {
                write_message(run, shown + " does not exist, OK to continue? ");
                yes = ask_question(run, OnEnter::AskAgain) == Answer::Yes;
            }
            if (yes) {
                h.extended_position = 0;
                h.is_continued = false;
                if (!directories_there) run.output.directories = make_directories(run, path, s.assume_yes != 0, h.file_type);
                return 0;
            }
        }
        write_message(run, shown + " does not exist, ");
        return 1;
    }
    if (s.new_files_only) {
        write_message(run, shown + " exists, ");
        return 1;
    }
    if (s.numbered_new_name) return numbered_name(run, path) == NumberedName::Found ? 0 : 1;
    const bool newer = h.timestamp > existing.timestamp;
    if (!s.skip_time_check && (s.freshen_only || s.update_only) && !newer) {
        write_message(run, shown + " is same or newer, ");
        return 1;
    }
    if (s.assume_yes && !s.skip_time_check && h.is_continued && h.timestamp != existing.timestamp) {
        write_message(run, shown + " is not the same date/time, ");
        return 1;
    }
    if (s.assume_yes) return 0;
    if (continuing) {
        if (auto_yes(s, 'A')) return 0;
        write_message(run, shown + (h.timestamp != existing.timestamp ? " is not the same date/time, " : " exists, "));
        const long position = s.start_position_given ? s.start_position : static_cast<long>(h.extended_position);
        write_message(run, format_text("Append at position %ld? ", position));
    } else {
        if (auto_yes(s, 'O')) return 0;
        write_message(run, shown + (newer ? " exists, " : " is same or newer, ") + "Overwrite? ");
    }
    return ask_question(run, OnEnter::AskAgain) == Answer::Yes ? 0 : -1;
}

int extract_member(Run& run, bool to_stdout) {
    Settings& s = run.settings;
    HeaderRecord& h = run.header;

    if (h.file_type == TYPE_VOLUME_LABEL && !s.volume_labels_enabled) {
        skip_member_data(run);
        return 0;
    }
    if (check_member_supported(run) != 0) return 0;
    uint64_t need = 0;
    if (s.disk_reserve_given && !fits_disk(run, need)) {
        write_message(run, "Not enough disk space, ");
        skip_member(run);
        count_error(run);
        return 0;
    }
    if (s.execute_mode && !has_data(h)) {
        skip_member_data(run);
        return 0;
    }

    MemberOutput& out = run.output;
    out = MemberOutput{};
    run.sink.output = nullptr;
    if (to_stdout) {
        run.sink.output = &run.console.out;
        finish_stdout(run);
        write_message(run, "Extracting " + display_name(run, h.name) + " to STDOUT");
    } else {
        if (h.file_type == TYPE_VOLUME_LABEL) {
            write_stdout(run, "Extracting " + display_name(run, h.name) + "  ");
            const bool failed = set_volume_label(h.name, s.volume_label_drive, h.timestamp) == FileResult::Failed;
            skip_member_data(run);
            if (failed) {
                write_stdout(run, "Set label error!\n");
                count_error(run);
                return 0;
            }
            write_stdout(run, "CRC OK    \n");
            return 1;
        }
        std::optional<std::string> path = target_path(run);
        if (!path) return 0;
        if (h.is_continued && platform::is_open(run.pending.output.file))
            continue_pending(run);
        else if (!prepare_target(run, *path))
            return 0;
        if (platform::is_open(out.file)) {
            run.sink.output = &out.file;
            if (s.disk_reserve_given && !out.device) out.allowance = out.written + need;
        }
        announce(run);
    }

    if (h.host_os != HOST_MSDOS && h.file_type == TYPE_BINARY)
        write_message(run, ", Warning! Binary file from a different OS");
    if (verbosity(s) == Verbosity::Off) {
        write_message(run, "  ");
    } else {
        write_message(run, "\n");
        write_message(run, h.method == 0 ? std::string("Unstoring         ")
                                         : format_text("Uncompressing (%d) ", static_cast<int>(h.method)));
        write_message(run, format_text("%10ld bytes, ", static_cast<long>(h.original_size)));
    }

    decode_member(run, s.paged_display ? SinkMode::Page : SinkMode::Write);
    const uint32_t crc = crc_finish(run.crc);
    run.sink.output = nullptr;
    if (out.reserve_reached) {
        give_up_for_space(run);
        return 0;
    }

    bool pending = false;
    if (to_stdout)
        finish_stdout(run);
    else
        pending = finish_output(run);

    if (member_passed(run, crc)) {
        // The member takes the target's name now, over the file the user agreed to replace.
        if (!pending && !place_member_output(run, out, out.replaces)) {
            say_skipped(run);
            count_error(run);
            out = MemberOutput{};
            return 0;
        }
        write_message(run, "CRC OK    \n");
        record_good_name(run);
    } else if (!s.paged_display) {
        write_message(run, "CRC error!\n");
        count_error(run, 3);
        run.archive.envelope_violated = true;
        if (s.recovery_mode == 0) {
            // A part that was to continue in the next volume is given up with its file.
            if (pending) {
                out = std::move(run.pending.output);
                run.pending.output = MemberOutput{};
            }
            abandon_member_output(run, out);
            return 0;
        }
        // -jr keeps damaged output: it is put in place all the same.
        if (!pending) place_member_output(run, out, true);
    }
    if (s.execute_mode) {
        run_dos_command(run, run.system_command);
        delete_output_file(out.shown);
    }
    out = MemberOutput{};
    return 1;
}

}  // namespace oku
