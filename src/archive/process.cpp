// The per-archive command loop.
#include "archive/process.hpp"

#include <algorithm>

#include "platform/process.hpp"

#include "archive/header_io.hpp"
#include "archive/json_listing.hpp"
#include "archive/listing.hpp"
#include "console/console.hpp"
#include "members/decode_ahead.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "members/member_work.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// The archive is read in large blocks: headers and small members come out of one read.
constexpr std::size_t DEFAULT_READ_BUFFER = 64 * 1024;

// Digits of a volume number at the end of a volume's name, and the largest number they hold.
struct VolumeDigits {
    std::size_t digits;
    int highest;
};

VolumeDigits volume_digits(const std::string& name) {
    if (name.size() >= 3 && name[name.size() - 3] >= '0' && name[name.size() - 3] <= '9') return {3, 999};
    return {2, 99};
}

// The archive read buffer: 64 KiB, or the number after the letter b of -h.
std::size_t read_buffer_size(const Settings& s) {
    if (!s.debug_given) return DEFAULT_READ_BUFFER;
    const auto b = s.debug_letters.find('b');
    if (b == std::string::npos) return DEFAULT_READ_BUFFER;
    const int32_t n = parse_switch_number(std::string_view(s.debug_letters).substr(b + 1));
    return n > 0 ? static_cast<std::size_t>(std::min(n, 65535)) : 0;
}

void write_index_line(Run& run) {
    const platform::LocalTime now = platform::local_now();
    const uint32_t stamp = make_dos_timestamp(now.year, now.month, now.day, now.hour, now.minute, now.second);
    const std::string line = format_text("%s: %10ld %s\n", format_date_time(stamp).c_str(),
                                         static_cast<long>(run.header.extended_position), run.set.archive_name.c_str());
    write_index(run, line);
}

void write_comment_file(Run& run, const std::string& raw_comment) {
    const std::string& path = run.settings.comment_file;
    write_message(run, "Extracting comment to " + shown_name(run, path) + "\n");
    platform::File f;
    if (!open_output_checked(run, f, path, "w")) fatal_error(run, FatalText::CantOpen, path);
    const std::string_view text = raw_comment.empty() ? std::string_view(" \n") : std::string_view(raw_comment);
    if (!platform::write_text(f, text) || !platform::close_file(f)) fatal_error(run, Fatal::DiskFull);
}

struct ArchiveCounters {
    int files_done = 0;
    int comments_done = 0;
    int member_ordinal = 0;
};

// How the member loop ended: at the end marker, stopped by -jc before it, or by a no at a pause
// of the listing.
enum class LoopEnd { EndMarker, StopCount, ListingStopped };

// T and W: the member tested or searched (with --json, its verdict in the archive's object); true
// when it was acted on.
bool test_selected_member(Run& run, char command) {
    if (run.json) begin_json_test(run);
    const MemberTested tested = test_member(run, command);
    if (run.json) end_json_test(run, tested);
    return tested.acted_on;
}

// Every member header up to the end marker, each acted on by the command.
LoopEnd member_loop(Run& run, char command, ArchiveCounters& n, ListingState& listing) {
    Settings& s = run.settings;
    while (read_header_block(run, false, run.reading.stream, run.set.archive_name)) {
        const HeaderRecord& h = run.header;
        if (s.stop_after_given && run.set.set_files_done + n.comments_done + n.files_done >= s.stop_after_count)
            return LoopEnd::StopCount;
        run.set.awaiting_continuation = h.continues_next_volume;
        if (h.continues_next_volume) run.set.awaiting_name = h.name;
        ++n.member_ordinal;
        if (h.flags & FLAG_BACKUP) ++listing.backups_seen;
        const bool by_name = select_by_include_list(run, n.member_ordinal) == Named::Yes;
        const bool selected = passes_filters(run) && by_name;

        switch (command) {
        case 'E':
        case 'P': {
            bool go = selected;
            if (go && s.query_each_member) {
                write_message(run, "Extract " + shown_member_name(run, h.name) + "? ");
                go = ask_question(run, OnEnter::AskAgain) == Answer::Yes;
            }
            if (go) {
                if (extract_member(run, command == 'P')) ++n.files_done;
            } else {
                skip_member_data(run);
            }
            break;
        }
        case 'L': {
            const Entry entry = selected ? list_member(run, listing, n.files_done, n.member_ordinal) : Entry::LeftOut;
            if (entry == Entry::Stopped) return LoopEnd::ListingStopped;
            if (entry == Entry::Listed) {
                ++n.files_done;
                if (run.json) add_json_member(run);
            }
            skip_member_data(run);
            break;
        }
        case 'T':
        case 'W':
            if (selected) {
                if (test_selected_member(run, command)) ++n.files_done;
            } else {
                skip_member_data(run);
            }
            break;
        default:
            skip_member_data(run);
            break;
        }
    }
    return LoopEnd::EndMarker;
}

// The envelope after the end marker: the member headers and the archive length must be those the
// archive header names. Only a complete extraction or test that found every member intact
// confirms it. An archive left early by -jc cannot be measured: only a violation already seen
// (at the archive header, or a member's CRC) is reported.
Printed check_envelope_end(Run& run, char command, const ArchiveCounters& n, int64_t header_pos,
                           int64_t end_position, bool whole_archive) {
    const ArchiveState& a = run.reading.state;
    if (a.envelope_violated || (whole_archive && (a.header_xor != a.expected_header_xor ||
                                                  end_position - header_pos != static_cast<int64_t>(a.expected_length))))
        fatal_error(run, Fatal::EnvelopeViolated);
    if (whole_archive && n.member_ordinal == n.files_done && (command == 'E' || command == 'T'))
        return print_listing_text(run, "*** This archive HAS a valid OKU-SECURITY envelope ***\n");
    return print_listing_text(run, "*** This archive MAY have a valid OKU-SECURITY envelope ***\n");
}

// The totals line of the command; Stopped by a no at a pause of the listing's totals.
Printed print_totals(Run& run, char command, const ArchiveCounters& n, const ListingState& listing) {
    const Settings& s = run.settings;
    if (command == 'L') {
        if (print_listing_totals(run, listing, n.files_done) == Printed::Stopped) return Printed::Stopped;
        if (s.disk_reserve_given) {
            const uint64_t wanted = listing.disk_needed + s.disk_reserve;
            const uint64_t free = disk_free_bytes(s.base_directory);
            if (wanted > free) {
                write_stdout(run, format_text("Not enough disk space for extraction. Overflow by over %llu bytes.\n",
                                              static_cast<unsigned long long>(wanted - free)));
                count_error(run);
            }
        }
    } else if (command == 'P') {
        write_message(run, format_text("%5d file(s)\n", n.files_done));
    } else {
        // Not a listing: a no at these pauses stops nothing.
        (void)print_paged(run, format_text("%5d file(s)\n", n.files_done));
        if (n.comments_done > 0) (void)print_paged(run, format_text("%5d comment(s)\n", n.comments_done));
    }
    return Printed::All;
}

// The archive header's messages, its date and comment; Stopped by a no at a listing pause.
Printed print_archive_header(Run& run, char command) {
    const Settings& s = run.settings;
    if (run.reading.state.envelope_violated) {
        count_error_replacing_code(run, exit_code_for_message(Fatal::EnvelopeViolated));
        if (print_listing_text(run, "*** The OKU-SECURITY envelope on this archive has been violated!!!\n") ==
            Printed::Stopped)
            return Printed::Stopped;
    }
    const HeaderRecord& archive = run.reading.archive_header;
    if (print_listing_text(run, "Archive date      : " + format_date_time(archive.timestamp) + "\n") ==
        Printed::Stopped)
        return Printed::Stopped;
    // The comment is the header's last text: a no at its pauses leaves nothing to pass over.
    if (!(command == 'L' && s.verbose_list && verbosity(s) == Verbosity::OneLine))
        (void)print_filtered(run, archive.comment);
    return Printed::All;
}

// -jt: every member is tested before the command acts on any; an error ends the run. The
// archive is read again from first_member afterwards.
void test_before_command(Run& run, int64_t first_member) {
    const uint32_t saved_xor = run.reading.state.header_xor;
    while (read_header_block(run, false, run.reading.stream, run.set.archive_name)) (void)test_member(run, 'T');
    run.reading.state.header_xor = saved_xor;
    if (run.error_count > 0) fatal_error(run, FatalNumber::FoundErrors, run.error_count);
    platform::seek_file(run.reading.stream, first_member);
}

// The archive's end for the run: its time (-s), the set's count of files done, and the error of
// a set in which nothing was done.
void finish_archive(Run& run, const ArchiveCounters& n) {
    platform::close_file(run.reading.stream);
    if (sets_archive_time(run.settings) && run.reading.state.newest_timestamp != 0)
        set_file_timestamp(run.set.archive_name, run.reading.state.newest_timestamp);
    run.set.set_files_done += n.files_done + n.comments_done;
    if (run.set.set_files_done <= 0 && !run.reading.state.archive_continues) count_error(run, 1);
}

// The opened archive from its header to its end; Stopped by a no at a listing pause, which
// passes over the rest of the archive.
Printed process_opened_archive(Run& run, char command) {
    Settings& s = run.settings;
    ArchiveCounters n;
    ListingState listing;
    if (s.disk_reserve_given) commands_of(run).cluster_size = cluster_size(s.base_directory);

    if (run.json) start_json_archive(run);
    if (print_listing_text(run, "Processing archive: " + shown_name(run, run.set.archive_name) + "\n") ==
        Printed::Stopped)
        return Printed::Stopped;
    const int64_t header_pos = scan_for_header(run, false, run.reading.stream);
    if (header_pos < 0) {
        platform::close_file(run.reading.stream);
        write_message(run, shown_name(run, run.set.archive_name) + " is not an OKU archive\n");
        if (run.json) note_json_error(run, fatal_text(FatalText::NotAnArchive, run.set.archive_name));
        count_error(run);
        return Printed::All;
    }
    platform::seek_file(run.reading.stream, header_pos);
    if (!read_header_block(run, true, run.reading.stream, run.set.archive_name))
        fatal_error(run, Fatal::InvalidCommentHeader);
    if (run.json) add_json_archive_header(run);
    if (print_archive_header(run, command) == Printed::Stopped) return Printed::Stopped;

    const int64_t first_member = platform::tell_file(run.reading.stream);
    if (test_level(s) == TestLevel::ArchiveFirst) test_before_command(run, first_member);
    if (command == 'E' && s.comment_file_given && !s.comment_file.empty()) {
        write_comment_file(run, run.reading.archive_header.raw_comment);
        ++n.comments_done;
    }
    listing.archive_backup_flag = (run.reading.archive_header.flags & FLAG_BACKUP) != 0;

    const LoopEnd loop_end = member_loop(run, command, n, listing);
    if (loop_end == LoopEnd::ListingStopped) return Printed::Stopped;
    const int64_t end_position = platform::tell_file(run.reading.stream);
    if (print_totals(run, command, n, listing) == Printed::Stopped) return Printed::Stopped;
    if (run.reading.state.is_secured && check_envelope_end(run, command, n, header_pos, end_position,
                                                     loop_end == LoopEnd::EndMarker) == Printed::Stopped)
        return Printed::Stopped;
    if (run.json) mark_json_complete(run);
    finish_archive(run, n);
    return Printed::All;
}

}  // namespace

int next_volume_number(const Run& run) {
    const int n = run.set.volume_number;
    return n > volume_digits(run.set.archive_name).highest ? 0 : n;
}

std::string volume_name(const std::string& name, int number) {
    const VolumeDigits v = volume_digits(name);
    const std::string stem = name.substr(0, name.size() > v.digits ? name.size() - v.digits : 0);
    return stem + format_text(v.digits == 3 ? "%03d" : "%02d", number);
}

void process_archive(Run& run, char command) {
    Settings& s = run.settings;
    run.reading.state.is_secured = false;
    run.reading.state.envelope_violated = false;
    run.reading.state.expected_header_xor = 0;
    run.reading.state.header_xor = 0;
    run.reading.state.newest_timestamp = 0;
    run.header.continues_next_volume = false;

    if (s.multi_volume) {
        if (run.set.volume_number > 0) {
            run.set.volume_number = next_volume_number(run);
            run.set.archive_name = volume_name(run.set.archive_name, run.set.volume_number);
        }
        run.reading.state.archive_continues = true;
    }

    poll_keyboard(run);
    run.break_pass_through = true;
    const platform::OpenResult opened = open_shared(run.reading.stream, run.set.archive_name, "rb");
    run.break_pass_through = false;
    // A break that ended the open (of a FIFO whose writer never came) ends the run as any break
    // does: the open has returned, so nothing is left half done.
    if (opened == platform::OpenResult::Interrupted) poll_keyboard(run);
    if (opened != platform::OpenResult::Opened) {
        if (s.multi_volume && !s.assume_yes && !auto_yes(s, 'V')) {
            write_message(run, "Can't open " + shown_name(run, run.set.archive_name) + "\n");
            return;
        }
        fatal_error(run, FatalText::CantOpen, run.set.archive_name);
    }
    if (s.index_file_given) write_index_line(run);
    if (s.multi_volume) {
        const VolumeDigits v = volume_digits(run.set.archive_name);
        const std::string tail = run.set.archive_name.substr(run.set.archive_name.size() > v.digits ? run.set.archive_name.size() - v.digits : 0);
        const bool number = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number && run.set.first_numbered_volume < 0) run.set.first_numbered_volume = std::stoi(tail);
        run.set.volume_number = (number ? std::stoi(tail) : 0) + 1;
    }
    const std::size_t buffer = read_buffer_size(s);
    if (buffer > 0) platform::set_buffer_size(run.reading.stream, buffer);

    // A no at a listing pause passes over the rest of this archive: the run goes on with the next.
    (void)process_opened_archive(run, command);
    if (run.json) write_json_archive(run);
    stop_decoding_ahead(run);
    platform::close_file(run.reading.stream);
}

}  // namespace oku
