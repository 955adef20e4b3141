// Extracting one member: to a file (E, X, B) or to standard output (P, S).
//
// The member's target is the base directory followed by the part of its stored path the command
// keeps. Whatever the archive says, that part stays inside the target: drive letters and leading
// separators are dropped, '/' and '\' both separate, a name that still holds a ".." component is
// refused, and no directory below the target that is a symbolic link is gone through. A member
// whose stored name is longer than the program keeps is not written under the cut name. The kept
// part is converted from the archive's code page to UTF-8 once, after those checks, when the
// target path is formed; a name of 932 whose trail byte is 0x5C stays one name. A file is
// deleted after a failure only when this member created it; a file continued from an earlier
// volume or at a -jx position keeps what it held.
#include <algorithm>

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "format/records.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/output.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// Longest path a target may have.
constexpr std::size_t TARGET_PATH_MAX = 511;

std::string_view name_part_of(const HeaderRecord& h) { return std::string_view(h.name).substr(h.entry_name_position); }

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

// The member was not extracted and its output is abandoned: a file this member created is
// deleted; one that it continued, or that cannot be deleted (a directory without write
// permission), keeps what it held, and the user is told.
void abandon_output(Run& run) {
    if (run.current_output_name.empty()) return;
    if (run.settings.keep_damaged_output == 0) {
        if (!run.output_created || delete_output_file(run.current_output_name) != 0)
            write_message(run, "Kept " + shown_name(run, run.current_output_name) + " as far as it was written\n");
    }
    run.current_output_name.clear();
}

// Standard output between a member's bytes and the next: flushed, and a file that did not take
// them all is a full disk (a short write to the console or another device is let pass).
void finish_stdout(Run& run) {
    if (!platform::flush_file(run.console.out) && !platform::is_character_device(run.console.out))
        fatal_error(run, Fatal::DiskFull);
}

// Bytes gathered before a write to an output file: blocks come in chunks of 28 KiB or less.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 256 * 1024;

// The temporary file of command B: a new file for every member, created exclusively.
constexpr std::string_view EXECUTE_TEMP_FILE = "OKUTEMP.$$$";

// How the member's output file may be opened: the temporary file of B only as a new file, the
// file of -jw also as a character device, any other only as a regular file.
platform::OutputKind output_kind(const Settings& s) {
    if (!s.single_output_given) return platform::OutputKind::Regular;
    if (s.execute_mode && s.single_output_file == EXECUTE_TEMP_FILE) return platform::OutputKind::Exclusive;
    return platform::OutputKind::Special;
}

// "NAME is a symbolic link, not written through"
void say_link(Run& run, const std::string& path) {
    write_stdout(run, shown_name(run, path) + " is a symbolic link, not written through\n");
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
    if (!file_exists(path) && !platform::is_link(path)) {
        if (!s.freshen_only && !h.is_continued) {
            make_directories(run, run.target_base, path, s.assume_yes != 0, h.file_type);
            return 0;
        }
        if (h.is_continued && s.start_position_given && s.start_position == 0) {
            bool yes = s.assume_yes || auto_yes(s, 'A');
            if (!yes) {
                write_message(run, shown + " does not exist, OK to continue? ");
                yes = ask_question(run, 0) != 0;
            }
            if (yes) {
                h.extended_position = 0;
                h.is_continued = false;
                make_directories(run, run.target_base, path, s.assume_yes != 0, h.file_type);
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
    if (s.numbered_new_name) return numbered_name(run, path) == 0 ? 0 : 1;
    const uint32_t existing = get_file_timestamp(path);
    const bool newer = h.timestamp > existing;
    if (!s.skip_time_check && (s.freshen_only || s.update_only) && !newer) {
        write_message(run, shown + " is same or newer, ");
        return 1;
    }
    if (s.assume_yes && !s.skip_time_check && h.is_continued && h.timestamp != existing) {
        write_message(run, shown + " is not the same date/time, ");
        return 1;
    }
    if (s.assume_yes) return 0;
    if (continuing) {
        if (auto_yes(s, 'A')) return 0;
        write_message(run, shown + (h.timestamp != existing ? " is not the same date/time, " : " exists, "));
        const long position = s.start_position_given ? s.start_position : static_cast<long>(h.extended_position);
        write_message(run, format_text("Append at position %ld? ", position));
    } else {
        if (auto_yes(s, 'O')) return 0;
        write_message(run, shown + (newer ? " exists, " : " is same or newer, ") + "Overwrite? ");
    }
    return ask_question(run, 0) ? 0 : -1;
}

int extract_member(Run& run, bool to_stdout) {
    Settings& s = run.settings;
    HeaderRecord& h = run.header;
    const bool has_data = h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT;

    if (h.file_type == TYPE_VOLUME_LABEL && !s.volume_labels_enabled) {
        skip_member_data(run);
        return 0;
    }
    if (check_member_supported(run) != 0) return 0;
    if (s.disk_reserve_given) {
        const uint64_t unit = std::max<uint32_t>(run.cluster_size, 1);
        const uint64_t need = (uint64_t{h.original_size} + unit - 1) / unit * unit;
        if (disk_free_bytes(s.base_directory) < need + s.disk_reserve) {
            write_message(run, "Not enough disk space, ");
            skip_member(run);
            count_error(run);
            return 0;
        }
    }
    if (s.execute_mode && !has_data) {
        skip_member_data(run);
        return 0;
    }

    platform::File file;
    run.sink.output = nullptr;
    run.output_created = false;
    if (to_stdout) {
        run.sink.output = &run.console.out;
        finish_stdout(run);
        write_message(run, "Extracting " + display_name(run, h.name) + " to STDOUT");
    } else {
        if (h.file_type == TYPE_VOLUME_LABEL) {
            write_stdout(run, "Extracting " + display_name(run, h.name) + "  ");
            const int failed = set_volume_label(h.name, s.volume_label_drive, h.timestamp);
            skip_member_data(run);
            if (failed) {
                write_stdout(run, "Set label error!\n");
                count_error(run);
                return 0;
            }
            write_stdout(run, "CRC OK    \n");
            return 1;
        }

        // The target.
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
                return 0;
            }
            const std::string_view stored = s.full_paths ? std::string_view(h.name) : name_part_of(h);
            const std::string kept = s.full_paths ? normalize_for_match(run, stored) : std::string(stored);
            const std::optional<std::string> confined = confined_path(kept);
            if (!confined) {
                write_message(run, "Path leads outside the target directory, ");
                skip_member(run);
                count_error(run);
                return 0;
            }
            run.target_base = s.base_directory;
            path = s.base_directory + platform::archive_text_to_utf8(*confined);
        }
        if (path.size() > TARGET_PATH_MAX) {
            write_stdout(run, "Can't open " + shown_name(run, path) + "\n");
            skip_member(run);
            count_error(run);
            return 0;
        }

        PendingOutput& pending = run.pending;
        if (h.is_continued && platform::is_open(pending.stream)) {
            if (name_crc(h) != pending.name_crc) {
                // The parts written so far stay, and the end of the run says so.
                run.current_output_name = pending.target_name;
                run.output_created = false;
                fatal_error(run, Fatal::InvalidVolumeSequence);
            }
            file = std::move(pending.stream);
            run.current_output_name = pending.target_name;
            // What the earlier parts wrote stays, whatever happens to this part.
            run.output_created = false;
            pending.target_name.clear();
        } else {
            const int r = check_existing_target(run, path);
            if (r == 1 || (r == -1 && auto_yes_n(s))) {
                skip_member(run);
                return 0;
            }
            if (r == -1 && ask_new_name(run, path) == 0) return 0;
            if (h.file_type == TYPE_DIRECTORY &&
                (platform::is_link(path) || platform::link_below(run.target_base, path))) {
                // A directory that is a link: neither its time nor its attributes go through it.
                say_link(run, path);
                skip_member(run);
                count_error(run);
                return 0;
            }
            if (has_data) {
                const platform::OutputKind kind = output_kind(s);
                for (;;) {
                    const bool update = h.is_continued || (s.start_position_given && s.start_position > 0);
                    const bool text = h.file_type == TYPE_TEXT;
                    const char* mode = update ? (text ? "r+" : "rb+") : (text ? "w" : "wb");
                    // The user agreed to replace what is there: a new file takes its name.
                    if (kind == platform::OutputKind::Exclusive) delete_output_file(path);
                    const OutputOpen opened = open_output_file(file, run.target_base, path, mode, kind);
                    if (opened == OutputOpen::Opened) {
                        // Only a regular file that this member made new or cut to length 0 is
                        // deleted after a failure; a device named by -jw never is.
                        run.output_created = !update && !platform::is_character_device(file);
                        platform::set_buffer_size(file, OUTPUT_BUFFER_SIZE);
                        break;
                    }
                    if (opened == OutputOpen::Interrupted) poll_keyboard(run);
                    if (opened == OutputOpen::Link)
                        say_link(run, path);
                    else
                        write_stdout(run, "Can't open " + shown_name(run, path) + "\n");
                    if (s.assume_yes || auto_yes_n(s)) {
                        skip_member(run);
                        count_error(run);
                        return 0;
                    }
                    if (ask_new_name(run, path) == 0) return 0;
                }
                if (s.start_position_given) {
                    const int64_t end = platform::file_length(file);
                    platform::seek_file(file, std::min<int64_t>(end, s.start_position));
                } else {
                    position_file(run, h.extended_position, file);
                }
            }
            run.current_output_name = path;
        }
        if (platform::is_open(file)) run.sink.output = &file;

        if (s.names_only_display || platform::archive_text_to_utf8(h.name) == run.current_output_name)
            write_stdout(run, "Extracting " + display_name(run, h.name));
        else
            write_stdout(run, "Extracting " + display_name(run, h.name) + " to " +
                                  display_path(run, run.current_output_name));
        if ((h.is_continued || s.start_position_given) && platform::is_open(file))
            write_stdout(run, format_text(" at position %ld", static_cast<long>(platform::tell_file(file))));
        // A device named by -jw is no file of ours: the end of the run neither deletes nor keeps it.
        if (platform::is_open(file) && platform::is_character_device(file)) run.current_output_name.clear();
    }

    if (h.host_os != HOST_MSDOS && h.file_type == TYPE_BINARY)
        write_message(run, ", Warning! Binary file from a different OS");
    if (s.verbose_level == 0) {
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

    if (to_stdout) {
        finish_stdout(run);
    } else if (h.continues_next_volume && platform::is_open(file)) {
        PendingOutput& pending = run.pending;
        pending.stream = std::move(file);
        pending.target_name = run.current_output_name;
        pending.name_crc = name_crc(h);
        pending.timestamp = h.timestamp;
        write_message(run, "Continued on next volume, ");
    } else {
        if (platform::is_open(file) && !platform::close_file(file)) fatal_error(run, Fatal::DiskFull);
        set_file_timestamp(run.current_output_name, h.timestamp);
        if (h.host_os == HOST_MSDOS && !s.execute_mode) set_file_attributes(run.current_output_name, h.file_access_mode);
    }

    if (crc == h.file_crc && run.input.remaining == 0) {
        write_message(run, "CRC OK    \n");
        record_good_name(run);
    } else if (!s.paged_display) {
        write_message(run, "CRC error!\n");
        count_error(run, 3);
        run.archive.envelope_violated = true;
        if (s.recovery_mode == 0) {
            // A part that was to continue in the next volume is given up with its file.
            if (platform::is_open(run.pending.stream) && run.pending.target_name == run.current_output_name) {
                platform::close_file(run.pending.stream);
                run.pending.target_name.clear();
            }
            abandon_output(run);
            return 0;
        }
    }
    if (s.execute_mode) {
        run_dos_command(run, run.system_command);
        delete_output_file(run.current_output_name);
    }
    run.current_output_name.clear();
    return 1;
}

}  // namespace oku
