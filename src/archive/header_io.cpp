// The header scanner and reader over the run's archive stream.
#include "archive/header_io.hpp"

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "format/crc32.hpp"
#include "format/envelope.hpp"
#include "format/header.hpp"
#include "format/records.hpp"
#include "platform/casemap.hpp"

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

}  // namespace

uint8_t read_byte(Run& run, platform::File& stream) {
    const int c = platform::read_byte(stream);
    if (c < 0) fatal_error(run, Fatal::UnexpectedEnd);
    return static_cast<uint8_t>(c);
}

uint16_t read_word(Run& run, platform::File& stream) {
    const uint16_t lo = read_byte(run, stream);
    return static_cast<uint16_t>(lo | (read_byte(run, stream) << 8));
}

uint32_t read_long(Run& run, platform::File& stream) {
    const uint32_t lo = read_word(run, stream);
    return lo | (static_cast<uint32_t>(read_word(run, stream)) << 16);
}

std::size_t read_block_crc(Run& run, uint8_t* buffer, std::size_t count, platform::File& stream) {
    const std::size_t n = platform::read_bytes(stream, buffer, count);
    crc_block(run.crc, buffer, n);
    return n;
}

void skip_forward(platform::File& stream, uint64_t count) {
    platform::seek_file(stream, platform::tell_file(stream) + static_cast<int64_t>(count));
}

int64_t scan_for_header(Run& run, bool search_all, platform::File& stream) {
    const int64_t start = platform::tell_file(stream);
    int64_t limit = platform::file_length(stream) - 2;
    if (!search_all && limit > FIRST_HEADER_SEARCH_LIMIT) limit = FIRST_HEADER_SEARCH_LIMIT;

    // The search through a large damaged file takes long: a break is acted on at every
    // candidate and every SCAN_POLL_INTERVAL bytes slid over.
    constexpr int64_t SCAN_POLL_INTERVAL = 1 << 16;
    int64_t pos = start;
    while (pos < limit) {
        poll_keyboard(run);
        platform::seek_file(stream, pos);
        uint8_t c = read_byte(run, stream);
        // Slide to the next pair 60 EA; c is always the byte at pos.
        while (pos < limit) {
            if ((pos & (SCAN_POLL_INTERVAL - 1)) == 0) poll_keyboard(run);
            if (c == 0x60) {
                c = read_byte(run, stream);
                if (c == 0xEA) break;
            } else {
                c = read_byte(run, stream);
            }
            ++pos;
        }
        if (pos >= limit) return -1;

        const uint16_t size = read_word(run, stream);
        if (search_all && size == 0) {
            // The end marker carries no CRC.
            platform::seek_file(stream, pos);
            return pos;
        }
        if (size <= HEADER_SIZE_MAX) {
            crc_preset(run.crc);
            read_block_crc(run, run.header_buffer.data(), size, stream);
            if (read_long(run, stream) == crc_finish(run.crc)) {
                platform::seek_file(stream, pos);
                return pos;
            }
        }
        ++pos;  // resume one byte after the candidate's 60
    }
    return -1;
}

int read_header_block(Run& run, bool is_archive_header, platform::File& stream, const std::string& archive_name) {
    poll_keyboard(run);
    if (run.settings.recovery_mode && scan_for_header(run, true, stream) < 0)
        fatal_error(run, FatalText::NotAnArchive, archive_name.c_str());

    if (read_word(run, stream) != HEADER_ID) {
        if (is_archive_header) fatal_error(run, FatalText::NotAnArchive, archive_name.c_str());
        fatal_error(run, Fatal::BadHeader);
    }
    const uint16_t size = read_word(run, stream);
    if (size == 0) return 0;
    if (size > HEADER_SIZE_MAX) fatal_error(run, Fatal::BadHeader);

    crc_preset(run.crc);
    read_block_crc(run, run.header_buffer.data(), size, stream);
    const uint32_t header_crc = read_long(run, stream);
    if (header_crc != crc_finish(run.crc)) fatal_error(run, Fatal::HeaderCrcError);

    HeaderRecord& h = is_archive_header ? run.archive_header : run.header;
    if (parse_basic_header(run.header_buffer.data(), size, h) != HeaderParse::Ok) fatal_error(run, Fatal::BadHeader);
    h.entry_name_position = whole_character_name_position(h.name, h.entry_name_position);
    h.header_crc = header_crc;
    ArchiveState& a = run.archive;
    if (h.file_type != TYPE_COMMENT_HEADER && h.timestamp > a.newest_timestamp) a.newest_timestamp = h.timestamp;

    if (is_archive_header) {
        a.archive_continues = (h.flags & FLAG_NEXT_VOLUME) != 0;
        a.expected_header_xor = h.file_crc;
        a.expected_length = h.compressed_size;
        if (h.flags & FLAG_SECURED) {
            a.is_secured = true;
            const uint32_t value = envelope_value(h.raw_comment, static_cast<int8_t>(h.password_modifier),
                                                  static_cast<int16_t>(h.file_access_mode));
            if (value != h.original_size) a.envelope_violated = true;
        }
        run.input.remaining = 0;  // no data follows the archive header
    } else {
        a.header_xor ^= h.header_crc ^ h.file_crc;
        run.input.remaining = h.compressed_size;
    }

    // Extended headers are passed over unread; a file may hold millions of them.
    for (uint16_t n = read_word(run, stream); n != 0; n = read_word(run, stream)) {
        poll_keyboard(run);
        skip_forward(stream, uint64_t{n} + 4);
    }
    return 1;
}

}  // namespace oku
