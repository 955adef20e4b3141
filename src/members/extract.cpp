// Extracting one member: to a file (E, X, B) or to standard output (P, S).
//
// The member's target comes from members/target.hpp: it stays below the target directory, and
// every directory below that is reached through the run's target tree, never through a symbolic
// link. The member is written to a new file beside its target and takes the target's name only
// once it passed (member_output.hpp): a member that fails leaves an existing file as it was. A file
// continued from an earlier volume or at a -jx position is written where it stands and keeps what
// it held.
//
// extract_member goes through its steps in order: admit the member, find and prepare its target,
// announce it, decode it, finish its output, and give the verdict.
#include <algorithm>

#include "console/console.hpp"
#include "format/records.hpp"
#include "members/dos_command.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "members/member_work.hpp"
#include "members/output.hpp"
#include "members/target.hpp"
#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/output.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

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

// A member that is not extracted after its reason was shown: skipped and counted.
void refuse_member(Run& run) {
    skip_member(run);
    count_error(run);
}

// -jd: the member fits when the free space where it goes holds it (its declared size rounded up to
// whole clusters) and the reserve.
bool fits_disk(Run& run, uint64_t& need) {
    const Settings& s = run.settings;
    need = whole_clusters(run.header.original_size, commands_of(run).cluster_size);
    const uint64_t free = disk_free_bytes(s.base_directory);
    return free >= need && free - need >= s.disk_reserve;
}

// ---- Admission ---------------------------------------------------------------------------------

// Whether extraction takes the member at all; one it does not take is passed over (with its reason
// where it has one). need receives the space -jd measured for it.
bool admit_member(Run& run, uint64_t& need) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    if (h.file_type == TYPE_VOLUME_LABEL && !s.volume_labels_enabled) {
        skip_member_data(run);
        return false;
    }
    if (!member_supported(run)) return false;
    if (s.disk_reserve_given && !fits_disk(run, need)) {
        write_message(run, "Not enough disk space, ");
        refuse_member(run);
        return false;
    }
    if (s.execute_mode && !has_data(h)) {
        skip_member_data(run);
        return false;
    }
    return true;
}

// A volume label member sets the label of the drive (-$).
bool extract_volume_label(Run& run) {
    const HeaderRecord& h = run.header;
    write_stdout(run, "Extracting " + display_name(run, h.name) + "  ");
    const bool failed = set_volume_label(h.name, run.settings.volume_label_drive, h.timestamp) == FileResult::Failed;
    skip_member_data(run);
    if (failed) {
        write_stdout(run, "Set label error!\n");
        count_error(run);
        return false;
    }
    write_stdout(run, "CRC OK    \n");
    return true;
}

// ---- Target ------------------------------------------------------------------------------------

// The target path of the member, or nothing when it is refused (the reason shown, the member
// skipped and counted). work.target_base becomes the part of it that is the user's.
std::optional<std::string> target_path(Run& run, MemberWork& work) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    TargetRequest request;
    request.single_output_given = s.single_output_given != 0;
    request.single_output = s.single_output_file;
    request.base_directory = s.base_directory;
    request.name_cut = h.name_cut;
    std::string kept;
    if (!request.single_output_given && !h.name_cut) {
        const std::string_view stored = s.full_paths ? std::string_view(h.name) : name_part_of(h);
        kept = s.full_paths ? normalize_for_match(run, stored) : std::string(stored);
        request.kept = kept;
    }
    MemberTarget target = target_of(request);
    switch (target.refused) {
    case TargetRefusal::None:
        work.target_base = std::move(target.base);
        return std::move(target.path);
    case TargetRefusal::NameCut:
        write_stdout(run, "Can't open " + shown_name(run, h.name) + "\n");
        break;
    case TargetRefusal::LeadsOutside:
        write_message(run, "Path leads outside the target directory, ");
        break;
    case TargetRefusal::TooLong:
        write_stdout(run, "Can't open " + shown_name(run, target.path) + "\n");
        break;
    }
    refuse_member(run);
    return std::nullopt;
}

// A part continuing the member whose earlier part waits in the pending output: its output goes on.
void continue_pending(Run& run, MemberWork& work) {
    PendingOutput& pending = commands_of(run).pending;
    if (name_crc(run.header) != pending.name_crc) {
        // The parts written so far stay, and the end of the run says so.
        const std::string shown = pending.output.shown;
        if (settle_pending_output(run, pending)) {
            work.output = MemberOutput{};
            work.output.kind = MemberOutput::Kind::InPlace;
            work.output.shown = shown;
        }
        fatal_error(run, Fatal::InvalidVolumeSequence);
    }
    work.output = std::move(pending.output);
    work.output.continued = true;
    pending.output = MemberOutput{};
}

// A directory member: its directory must be there now (made by check_existing_target, or there
// before), a directory of its own and no link. false when it is not (the member skipped).
bool directory_ready(Run& run, MemberWork& work, const std::string& path) {
    const TargetPlace place = look_up_target(run, work, path);
    if (place.directory.status == platform::Reach::Link || place.entry.kind == platform::EntryKind::Link) {
        // A directory that is a link: neither its time nor its attributes go through it.
        say_link(run, path);
        refuse_member(run);
        return false;
    }
    if (place.entry.kind == platform::EntryKind::Directory) return true;
    const MadeDirectories made = work.output.directories;
    // A file in its place, or a directory that could not be made: no directory, no good member.
    if (made != MadeDirectories::Failed && made != MadeDirectories::Declined)
        write_message(run, "Can't make directory " + shown_name(run, path) + "\n");
    skip_member(run);
    if (made != MadeDirectories::Declined) count_error(run);
    return false;
}

// ---- Open --------------------------------------------------------------------------------------

// One try at opening the member's output file at path.
OutputOpen try_open_output(Run& run, MemberWork& work, const std::string& path) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const bool update = h.is_continued || (s.start_position_given && s.start_position > 0);
    if (!s.single_output_given) return open_member_output(run, work, path, update);
    const bool text = h.file_type == TYPE_TEXT;
    const char* mode = update ? (text ? "r+" : "rb+") : (text ? "w" : "wb");
    const platform::OutputKind kind = direct_kind(s);
    // The user agreed to replace what is there: a new file takes its name.
    if (kind == platform::OutputKind::Exclusive) delete_output_file(path);
    return open_direct_output(run, work.output, path, mode, kind);
}

// Opens the member's output file at path, asking for another name while it cannot be opened. false
// when the member was skipped.
bool open_output(Run& run, MemberWork& work, std::string& path) {
    const Settings& s = run.settings;
    for (;;) {
        const OutputOpen opened = try_open_output(run, work, path);
        if (opened == OutputOpen::Opened) return true;
        if (opened == OutputOpen::Interrupted) poll_keyboard(run);
        if (opened == OutputOpen::Link)
            say_link(run, path);
        else if (opened == OutputOpen::OtherLinks)
            write_stdout(run, shown_name(run, path) + " has other links, not written in place\n");
        else
            write_stdout(run, "Can't open " + shown_name(run, path) + "\n");
        if (s.assume_yes || auto_yes_n(s)) {
            refuse_member(run);
            return false;
        }
        if (ask_new_name(run, work, path) == NewName::Skipped) return false;
    }
}

// Places a file written where it stands at the member's continuation point: with -jx at
// start_position (or the file's end, when it is shorter), otherwise at the header's
// extended_position. The output counts as the member's only once it is placed: a file that cannot
// be placed ("Can't seek to position %ld in file") is left as it was, without a word.
void position_output(Run& run, MemberWork& work) {
    const Settings& s = run.settings;
    MemberOutput placing = std::move(work.output);
    work.output = MemberOutput{};
    platform::File& f = placing.file;
    if (s.start_position_given) {
        const int64_t end = platform::file_length(f);
        platform::seek_file(f, std::min<int64_t>(end, s.start_position));
    } else {
        position_file(run, run.header.extended_position, f);
    }
    work.output = std::move(placing);
}

// The target, checked, its directories made, its output opened: false when the member was skipped.
bool prepare_target(Run& run, MemberWork& work, std::string& path) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    work.output = MemberOutput{};
    work.output.shown = path;
    const TargetCheck checked = check_existing_target(run, work, path);
    if (checked == TargetCheck::Skip || (checked == TargetCheck::Declined && auto_yes_n(s))) {
        skip_member(run);
        return false;
    }
    if (checked == TargetCheck::Declined && ask_new_name(run, work, path) == NewName::Skipped) return false;
    if (h.file_type == TYPE_DIRECTORY) {
        // With -jw the target is the user's one file: a directory member makes nothing there.
        if (!s.single_output_given && !directory_ready(run, work, path)) return false;
        work.output = MemberOutput{};
        work.output.shown = path;
        return true;
    }
    if (!has_data(h)) return true;
    if (!open_output(run, work, path)) return false;
    // A new file stands at its start; one written where it stands is placed first.
    if (work.output.kind != MemberOutput::Kind::Staged) position_output(run, work);
    return true;
}

// ---- Announce ----------------------------------------------------------------------------------

// "Extracting NAME[ to PATH][ at position N]" on standard output.
void announce_target(Run& run, const MemberWork& work) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const MemberOutput& out = work.output;
    if (s.names_only_display || platform::archive_text_to_utf8(h.name) == out.shown)
        write_stdout(run, "Extracting " + display_name(run, h.name));
    else
        write_stdout(run, "Extracting " + display_name(run, h.name) + " to " + display_path(run, out.shown));
    if ((h.is_continued || s.start_position_given) && platform::is_open(out.file))
        write_stdout(run, format_text(" at position %ld", static_cast<long>(platform::tell_file(out.file))));
}

// Standard output takes the member (P, S).
void take_stdout(Run& run, MemberWork& work) {
    work.sink.output = &run.console.out;
    finish_stdout(run);
    write_message(run, "Extracting " + display_name(run, run.header.name) + " to STDOUT");
}

// The member's file takes the member (E, X, B): its target found, checked and opened, and
// announced. false when the member was skipped.
bool take_target(Run& run, MemberWork& work, uint64_t need) {
    std::optional<std::string> path = target_path(run, work);
    if (!path) return false;
    if (run.header.is_continued && platform::is_open(commands_of(run).pending.output.file))
        continue_pending(run, work);
    else if (!prepare_target(run, work, *path))
        return false;
    MemberOutput& out = work.output;
    if (platform::is_open(out.file)) {
        work.sink.output = &out.file;
        if (run.settings.disk_reserve_given && !out.device) out.allowance = out.written + need;
    }
    announce_target(run, work);
    return true;
}

// What follows the announcement before the member's bytes: the warning for a binary file from
// another system, and with -jv the method and size.
void announce_decoding(Run& run) {
    const HeaderRecord& h = run.header;
    if (h.host_os != HOST_MSDOS && h.file_type == TYPE_BINARY)
        write_message(run, ", Warning! Binary file from a different OS");
    if (verbosity(run.settings) == Verbosity::Off) {
        write_message(run, "  ");
        return;
    }
    write_message(run, "\n");
    write_message(run, h.method == 0 ? std::string("Unstoring         ")
                                     : format_text("Uncompressing (%d) ", static_cast<int>(h.method)));
    write_message(run, format_text("%10ld bytes, ", static_cast<long>(h.original_size)));
}

// ---- Finish ------------------------------------------------------------------------------------

// After the member's bytes: a part that continues in the next volume keeps its file open in the
// pending output (true); any other file is closed with the member's time and attributes, a
// directory gets its time.
bool finish_output(Run& run, MemberWork& work) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    MemberOutput& out = work.output;
    if (h.continues_next_volume && platform::is_open(out.file)) {
        PendingOutput& pending = commands_of(run).pending;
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
        const TargetPlace place = look_up_target(run, work, out.shown);
        if (place.entry.kind == platform::EntryKind::Directory)
            platform::set_entry_timestamp(*place.directory.directory, place.entry.name, h.timestamp);
    }
    return false;
}

// The member was stopped to keep the -jd reserve: its output goes, the member is skipped.
void give_up_for_space(Run& run, MemberWork& work) {
    write_message(run, "Not enough disk space, ");
    say_skipped(run);
    count_error(run);
    abandon_member_output(run, work.output);
}

// ---- Verdict -----------------------------------------------------------------------------------

// A member that passed takes the target's name now, over the file the user agreed to replace.
bool accept_member(Run& run, MemberWork& work, bool pending) {
    MemberOutput& out = work.output;
    if (!pending && !place_member_output(run, out, out.replaces)) {
        say_skipped(run);
        count_error(run);
        out = MemberOutput{};
        return false;
    }
    write_message(run, "CRC OK    \n");
    record_good_name(run);
    return true;
}

// A member that failed: its output is given up (a part that was to continue in the next volume with
// its file), or with -jr put in place all the same. true when the member still counts as extracted.
bool reject_member(Run& run, MemberWork& work, bool pending) {
    write_message(run, "CRC error!\n");
    count_error(run, 3);
    run.reading.state.envelope_violated = true;
    MemberOutput& out = work.output;
    if (run.settings.recovery_mode != 0) {
        if (!pending) place_member_output(run, out, true);
        return true;
    }
    if (pending) {
        PendingOutput& waiting = commands_of(run).pending;
        out = std::move(waiting.output);
        waiting.output = MemberOutput{};
    }
    abandon_member_output(run, out);
    return false;
}

// The verdict on the member's bytes: true when it counts as extracted.
bool give_verdict(Run& run, MemberWork& work, uint32_t crc, bool pending) {
    if (member_passed(run, work, crc)) return accept_member(run, work, pending);
    // The paged display shows no verdict on a member whose display the user ended.
    if (run.settings.paged_display) return true;
    return reject_member(run, work, pending);
}

// Command B: the command runs on the member's file, which goes afterwards.
void run_execute_command(Run& run, const MemberWork& work) {
    run_dos_command(run, run.system_command);
    delete_output_file(work.output.shown);
}

}  // namespace

NewName ask_new_name(Run& run, MemberWork& work, std::string& path) {
    for (;;) {
        if (run.settings.flush_before_question) flush_keyboard(run);
        write_stdout(run, "Enter new filename (C/R skips): ");
        std::string line;
        read_line(run, line, TARGET_PATH_MAX + 1);
        if (line.empty()) {
            skip_member(run);
            return NewName::Skipped;
        }
        to_backslashes(line);
        platform::upper_case_typed(line);
        path = line;
        // A name the user typed is theirs: none of its directories is checked for links.
        work.target_base = directory_of(path);
        if (check_existing_target(run, work, path) == TargetCheck::Proceed) return NewName::Given;
    }
}

namespace {

// The target is missing: with -f or a continued part it is not made; directories are made as
// needed.
TargetCheck check_missing_target(Run& run, MemberWork& work, const std::string& path, const std::string& shown,
                                 bool directories_there) {
    Settings& s = run.settings;
    HeaderRecord& h = run.header;
    const auto make = [&] {
        if (!directories_there) work.output.directories = make_directories(run, work, path, s.assume_yes != 0, h.file_type);
    };
    if (!s.freshen_only && !h.is_continued) {
        make();
        return TargetCheck::Proceed;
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
            make();
            return TargetCheck::Proceed;
        }
    }
    write_message(run, shown + " does not exist, ");
    return TargetCheck::Skip;
}

}  // namespace

TargetCheck check_existing_target(Run& run, MemberWork& work, std::string& path) {
    Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const std::string shown = display_path(run, path);
    const bool continuing = h.is_continued || s.start_position_given;
    const TargetPlace place = look_up_target(run, work, path);
    const platform::Entry& existing = place.entry;
    // The directories of a target whose directory is there are all there (a directory member's own
    // is the one to make).
    const bool directories_there =
        place.directory.status == platform::Reach::Reached && h.file_type != TYPE_DIRECTORY;
    if (existing.kind == platform::EntryKind::Missing)
        return check_missing_target(run, work, path, shown, directories_there);
    if (s.new_files_only) {
        write_message(run, shown + " exists, ");
        return TargetCheck::Skip;
    }
    if (s.numbered_new_name) return numbered_name(run, work, path) == NumberedName::Found ? TargetCheck::Proceed : TargetCheck::Skip;
    const bool newer = h.timestamp > existing.timestamp;
    if (!s.skip_time_check && (s.freshen_only || s.update_only) && !newer) {
        write_message(run, shown + " is same or newer, ");
        return TargetCheck::Skip;
    }
    if (s.assume_yes && !s.skip_time_check && h.is_continued && h.timestamp != existing.timestamp) {
        write_message(run, shown + " is not the same date/time, ");
        return TargetCheck::Skip;
    }
    if (s.assume_yes) return TargetCheck::Proceed;
    if (continuing) {
        if (auto_yes(s, 'A')) return TargetCheck::Proceed;
        write_message(run, shown + (h.timestamp != existing.timestamp ? " is not the same date/time, " : " exists, "));
        const long position = s.start_position_given ? s.start_position : static_cast<long>(h.extended_position);
        write_message(run, format_text("Append at position %ld? ", position));
    } else {
        if (auto_yes(s, 'O')) return TargetCheck::Proceed;
        write_message(run, shown + (newer ? " exists, " : " is same or newer, ") + "Overwrite? ");
    }
    return ask_question(run, OnEnter::AskAgain) == Answer::Yes ? TargetCheck::Proceed : TargetCheck::Declined;
}

bool extract_member(Run& run, bool to_stdout) {
    uint64_t need = 0;
    if (!admit_member(run, need)) return false;
    if (!to_stdout && run.header.file_type == TYPE_VOLUME_LABEL) return extract_volume_label(run);

    const OpenMember open(run);
    MemberWork& work = open.work;
    if (to_stdout)
        take_stdout(run, work);
    else if (!take_target(run, work, need))
        return false;
    announce_decoding(run);

    decode_member(run, work, run.settings.paged_display ? SinkMode::Page : SinkMode::Write);
    const uint32_t crc = crc_finish(run.reading.crc);
    work.sink.output = nullptr;
    if (work.output.reserve_reached) {
        give_up_for_space(run, work);
        return false;
    }

    bool pending = false;
    if (to_stdout)
        finish_stdout(run);
    else
        pending = finish_output(run, work);
    if (!give_verdict(run, work, crc, pending)) return false;
    if (run.settings.execute_mode) run_execute_command(run, work);
    return true;
}

}  // namespace oku
