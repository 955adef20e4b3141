// The member's data: decoding it into the sink, passing it over, and the member checks and name
// display that extraction, test and search share.
#include <algorithm>

#include "console/console.hpp"
#include "console/progress.hpp"
#include "decode/decoder.hpp"
#include "format/records.hpp"
#include "members/decode_ahead.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "members/member_stream.hpp"
#include "members/member_work.hpp"
#include "platform/process.hpp"
#include "reader/member_decoding.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// The versions and methods this program extracts are the reader's.
using reader::FIRST_ARCHIVER_VERSION;
using reader::HIGHEST_METHOD;
using reader::SUPPORTED_VERSION;
// Seconds that pass before a broken table of a garbled member is reported.
constexpr int GARBLED_BAD_DATA_DELAY = 5;
// display_name: columns per directory level, and the widest padding.
constexpr std::size_t NAME_COLUMNS_PER_LEVEL = 13;
constexpr std::size_t NAME_COLUMNS_MAX = 26;

// The -h+ letters: diagnostic chunks and the number after the '+'.
void diagnostic_chunks(const Settings& s, MemberParams& p) {
    if (!s.debug_given) return;
    const auto plus = s.debug_letters.find('+');
    if (plus == std::string::npos) return;
    p.diagnostic_chunks = true;
    const int32_t n = parse_switch_number(std::string_view(s.debug_letters).substr(plus + 1));
    p.diagnostic_tail = n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Members are decoded ahead whatever the command does with their bytes, but not with the
// diagnostic switches (which report each member's own time and memory), -jr (whose search past
// damage moves the archive stream as it goes) or -v: members split over volumes, and everything
// around them, are decoded in order by the run.
bool decodes_ahead(const Run& run) {
    const Settings& s = run.settings;
    return run.io.decode_ahead && !s.debug_given && !s.recovery_mode && !s.multi_volume;
}

// E and X: the member's bytes go to a file of its own.
bool written_to_file(const MemberWork& work, SinkMode mode) {
    return mode == SinkMode::Write && work.sink.output == &work.output.file;
}

}  // namespace

void skip_member_data(Run& run) {
    if (run.reading.input.remaining != 0) platform::skip_bytes(run.reading.stream, run.reading.input.remaining);
}

void skip_member(Run& run) {
    write_message(run, "Skipped " + shown_member_name(run, run.header.name) + "\n");
    skip_member_data(run);
}

Support member_support(Run& run) {
    const HeaderRecord& h = run.header;
    std::string reason;
    Support support = Support::Unsupported;
    if (h.min_version > SUPPORTED_VERSION) {
        reason = format_text("Unknown version: %d, ", h.min_version);
    } else if (h.is_garbled && !run.settings.garble_given) {
        reason = "File is password encrypted, ";
        support = Support::NeedsPassword;
    } else if (h.method > HIGHEST_METHOD || (h.method == HIGHEST_METHOD && h.archiver_version == FIRST_ARCHIVER_VERSION)) {
        reason = format_text("Unknown method: %d, ", h.method);
    } else if (h.file_type != TYPE_BINARY && h.file_type != TYPE_TEXT && h.file_type != TYPE_DIRECTORY &&
               h.file_type != TYPE_VOLUME_LABEL) {
        reason = format_text("Unknown file type: %d, ", h.file_type);
    }
    if (reason.empty()) return Support::Yes;
    write_message(run, reason);
    skip_member(run);
    return support;
}

namespace {

// Pads a shown name of the given columns to its width: 13 columns a directory level of the
// name, at most 26.
std::string pad_display(std::string shown, std::string_view name, std::size_t columns) {
    const std::size_t levels = 1 + (name.empty() ? 0 : std::count(name.begin() + 1, name.end(), '\\'));
    const std::size_t width = std::min(NAME_COLUMNS_PER_LEVEL * levels, NAME_COLUMNS_MAX);
    if (columns < width) shown.append(width - columns, ' ');
    return shown;
}

}  // namespace

std::string display_name(const Run& run, std::string_view name) {
    const std::string_view text = run.settings.names_only_display ? name.substr(split_path(name)) : name;
    // A byte of a code page takes one column (see put_left of the listing).
    return pad_display(shown_member_name(run, text), text, text.size());
}

std::string display_path(const Run& run, std::string_view path) {
    const std::string_view text = run.settings.names_only_display ? path.substr(split_path(path)) : path;
    const std::string shown = shown_name(run, text);
    return pad_display(shown, text, shown_width(run, shown));
}

void record_good_name(Run& run) {
    if (run.settings.index_file_given) write_index(run, run.header.name + "\n");
}

bool member_passed(const Run& run, const MemberWork& work, uint32_t crc) {
    const HeaderRecord& h = run.header;
    const bool whole = (h.file_type != TYPE_BINARY && h.file_type != TYPE_TEXT) || work.sink.delivered == h.original_size;
    return crc == h.file_crc && run.reading.input.remaining == 0 && whole;
}

DecodeStatus decode_member(Run& run, MemberWork& work, SinkMode mode) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    start_progress(run, h.original_size);
    crc_preset(run.reading.crc);
    work.sink.delivered = 0;
    const bool timing = debug_letter(s, 't');
    const uint32_t started = timing ? platform::time_of_day_hundredths() : 0;

    uint32_t unread = run.reading.input.remaining;
    DecodeStatus status = DecodeStatus::Done;
    if (reader::has_data(h)) {
        if (debug_letter(s, 'v')) print_memory_report(run);
        MemberParams p = reader::member_params(h, s.garble_password, platform::tell_file(run.reading.stream));
        diagnostic_chunks(s, p);
        DecodeResult r;
        // The members that follow are decoded ahead meanwhile, and this one may have been
        // (decode_ahead.hpp); a large one written to a file that was not is decoded on a second
        // thread (member_stream.hpp).
        const bool ahead = decodes_ahead(run);
        const bool replayed = ahead && take_decoded_ahead(run, p);
        if (ahead) decode_ahead_from(run, p.data_position + h.compressed_size);
        if (replayed) {
            replay_decoded_ahead(run, work, mode, r);
        } else if (!ahead || !written_to_file(work, mode) || !decode_on_second_thread(run, work, mode, p, r)) {
            const auto block = [&run, &work, mode](std::span<const uint8_t> b) { return output_block(run, work, b, mode); };
            const auto progress = [&run](uint32_t count) { show_progress(run, count); };
            r = reader::decode_from_stream(run.reading.input.workspace, p, run.reading.stream, BlockSink{block, progress});
        }
        switch (r.status) {
        case DecodeStatus::OutOfMemory:
            fatal_error(run, Fatal::OutOfMemory);
        case DecodeStatus::InputEnded:
            fatal_error(run, Fatal::UnexpectedEnd);
        case DecodeStatus::BadTable:
        case DecodeStatus::DataRanOut:
            if (h.is_garbled) delay_seconds(run, GARBLED_BAD_DATA_DELAY);
            write_message(run, "Bad file data, ");
            break;
        case DecodeStatus::Done:
        case DecodeStatus::Stopped:
            break;
        }
        run.reading.input.remaining = r.remaining;
        unread = r.unread;
        status = r.status;
    }
    if (unread != 0) platform::skip_bytes(run.reading.stream, unread);
    if (timing) {
        constexpr int64_t DAY = 24LL * 3600 * 100;
        int64_t ticks = static_cast<int64_t>(platform::time_of_day_hundredths()) - started;
        if (ticks < 0) ticks += DAY;
        write_message(run, format_text("%6ld ticks, ", static_cast<long>(ticks)));
    }
    return status;
}

}  // namespace oku
