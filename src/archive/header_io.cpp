// The header scanner and reader over the run's archive stream: the reader's steps, their endings
// turned into the run's messages.
#include "archive/header_io.hpp"

#include "console/console.hpp"
#include "format/records.hpp"
#include "platform/casemap.hpp"
#include "reader/header_frames.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// The start of a name's last part in whole characters. In a double-byte code page (932) an
// archiver that did not know it took a trail byte 0x5C for a separator and stored a name part
// that begins after it; the part then begins after the last separator that is one. A position
// right after a separator (or 0) is kept as stored.
uint16_t whole_character_name_position(std::string_view name, uint16_t position) {
    if (!platform::active_case_map.double_byte || position == 0) return position;
    std::size_t after_separator = 0;
    for (std::size_t i = 0; i < name.size() && i < position;) {
        const std::size_t n = platform::char_length(name, i);
        if (n == 1 && (name[i] == '\\' || name[i] == ':' || name[i] == '/')) after_separator = i + 1;
        i += n;
    }
    return after_separator == position ? position : static_cast<uint16_t>(after_separator);
}

// Ends the run for a frame that is no header: true for a header, false for the end marker.
bool header_or_end(Run& run, reader::FrameStatus status, bool is_archive_header, const std::string& archive_name) {
    switch (status) {
    case reader::FrameStatus::Header: return true;
    case reader::FrameStatus::End: return false;
    case reader::FrameStatus::NoHeaderId:
        if (is_archive_header) fatal_error(run, FatalText::NotAnArchive, archive_name);
        fatal_error(run, Fatal::BadHeader);
    case reader::FrameStatus::BadSize:
    case reader::FrameStatus::BadHeader: fatal_error(run, Fatal::BadHeader);
    case reader::FrameStatus::CrcError: fatal_error(run, Fatal::HeaderCrcError);
    case reader::FrameStatus::InputEnded: break;
    }
    fatal_error(run, Fatal::UnexpectedEnd);
}

}  // namespace

int64_t scan_for_header(Run& run, bool search_all, platform::File& stream) {
    const auto poll = [&run] { poll_keyboard(run); };
    const reader::ScanResult found = reader::scan_for_header(stream, search_all, poll);
    if (found.status == reader::ScanStatus::InputEnded) fatal_error(run, Fatal::UnexpectedEnd);
    return found.position;
}

bool read_header_block(Run& run, bool is_archive_header, platform::File& stream, const std::string& archive_name) {
    poll_keyboard(run);
    if (run.settings.recovery_mode && scan_for_header(run, true, stream) < 0)
        fatal_error(run, FatalText::NotAnArchive, archive_name);

    HeaderRecord& h = is_archive_header ? run.reading.archive_header : run.header;
    if (!header_or_end(run, reader::read_header_frame(stream, h), is_archive_header, archive_name)) return false;
    h.entry_name_position = whole_character_name_position(h.name, h.entry_name_position);
    reader::note_header(run.reading.state, h, is_archive_header);
    run.reading.input.remaining = is_archive_header ? 0 : h.compressed_size;  // no data follows the archive header

    const auto poll = [&run] { poll_keyboard(run); };
    if (!reader::skip_extended_headers(stream, poll)) fatal_error(run, Fatal::UnexpectedEnd);
    return true;
}

}  // namespace oku
