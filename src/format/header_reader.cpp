// The header scanner and reader.
#include "format/header_reader.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "format/crc32.hpp"
#include "format/records.hpp"

namespace oku {
namespace {

// Little-endian fields of a basic header whose size is known to cover them.
struct FieldCursor {
    // The bytes of the header buffer; size is the bound that assert_inside checks, and only when
    // assertions are on, so release builds rely on the caller's size checks.
    const uint8_t* bytes;
    std::size_t size;
    std::size_t pos = 0;

    uint8_t byte() {
        assert_inside(1);
        return bytes[pos++];
    }
    uint16_t word() {
        assert_inside(2);
        const uint16_t v = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t dword() {
        const uint32_t lo = word();
        return lo | (static_cast<uint32_t>(word()) << 16);
    }
    // The caller has checked the header's size against the fields it takes.
    void assert_inside([[maybe_unused]] std::size_t n) const { assert(pos + n <= size); }
};

// Offset of the first 0 byte in [from, size), or size when there is none.
std::size_t find_terminator(const uint8_t* bytes, std::size_t from, std::size_t size) {
    // An empty range, as when the name's 0 is the last byte, gives size at once, which both
    // callers treat as a missing terminator.
    if (from >= size) return size;
    const void* z = std::memchr(bytes + from, 0, size - from);
    return z ? static_cast<std::size_t>(static_cast<const uint8_t*>(z) - bytes) : size;
}

// The reader's copy of a stored string: cut to max characters, 7 bits for other hosts.
std::string stored_text(const uint8_t* bytes, std::size_t length, std::size_t max, bool seven_bit) {
    // Bytes past max are dropped before the high bit is cleared; with seven_bit a stored 0x80
    // becomes a 0 that stays inside the string.
    std::string s(reinterpret_cast<const char*>(bytes), std::min(length, max));
    if (seven_bit)
        for (char& c : s) c = static_cast<char>(c & 0x7F);
    return s;
}

// Decodes the basic header in the header buffer into the current header record.
void decode_basic_header(Run& run, std::size_t size) {
    // The cursor takes fields in stored order, so the order of these assignments is the layout of
    // the fixed part.
    const uint8_t* b = run.header_buffer.data();
    HeaderRecord& h = run.header;
    if (size < FIXED_FIELDS_SIZE) fatal_error(run, Fatal::BadHeader);
    // first_header_size must cover the fixed fields, the larger set when FLAG_CONTINUED adds
    // extended_position, and stay inside the bytes read, since the name starts there.
    const std::size_t fixed = (b[basic_offset::flags] & FLAG_CONTINUED) ? FIXED_FIELDS_SIZE_CONTINUED : FIXED_FIELDS_SIZE;
    if (b[basic_offset::first_header_size] < fixed || b[basic_offset::first_header_size] > size)
        fatal_error(run, Fatal::BadHeader);

    FieldCursor c{b, size};
    h.first_header_size = c.byte();
    h.archiver_version = c.byte();
    h.min_version = c.byte();
    h.host_os = c.byte();
    h.flags = c.byte();
    h.method = c.byte();
    h.file_type = c.byte();
    h.password_modifier = c.byte();
    h.timestamp = c.dword();
    h.compressed_size = c.dword();
    h.original_size = c.dword();
    h.file_crc = c.dword();
    const uint16_t stored_name_position = c.word();
    h.file_access_mode = c.word();
    h.host_data = c.word();
    h.is_continued = (h.flags & FLAG_CONTINUED) != 0;
    h.extended_position = h.is_continued ? c.dword() : 0;
    h.is_garbled = (h.flags & FLAG_GARBLED) != 0;

    // The name and the comment must each end inside the basic header.
    const std::size_t name_start = h.first_header_size;
    const std::size_t name_end = find_terminator(b, name_start, size);
    if (name_end >= size) fatal_error(run, Fatal::BadHeader);
    const std::size_t comment_start = name_end + 1;
    const std::size_t comment_end = find_terminator(b, comment_start, size);
    if (comment_end >= size) fatal_error(run, Fatal::BadHeader);

    const bool seven_bit = h.host_os != HOST_MSDOS;
    h.name = stored_text(b + name_start, name_end - name_start, NAME_MAX_CHARS, seven_bit);
    if (h.flags & FLAG_SLASH_PATH) std::replace(h.name.begin(), h.name.end(), '/', '\\');
    // The archive says where the last component starts; it can never point past the name.
    h.entry_name_position = static_cast<uint16_t>(std::min<std::size_t>(stored_name_position, h.name.size()));
    // raw_comment keeps every stored byte, uncut and 8-bit, for the envelope check; comment is the
    // cut display copy.
    h.raw_comment.assign(reinterpret_cast<const char*>(b + comment_start), comment_end - comment_start);
    h.comment = stored_text(b + comment_start, comment_end - comment_start, COMMENT_MAX_CHARS, seven_bit);
}

}  // namespace

uint8_t read_byte(Run& run, platform::File& stream) {
    const int c = platform::read_byte(stream);
    if (c < 0) fatal_error(run, Fatal::UnexpectedEnd);
    return static_cast<uint8_t>(c);
}

uint16_t read_word(Run& run, platform::File& stream) {
    // The low byte is read in its own statement because the order in which the operands of one
    // expression are evaluated is unspecified.
    const uint16_t lo = read_byte(run, stream);
    return static_cast<uint16_t>(lo | (read_byte(run, stream) << 8));
}

uint32_t read_long(Run& run, platform::File& stream) {
    const uint32_t lo = read_word(run, stream);
    return lo | (static_cast<uint32_t>(read_word(run, stream)) << 16);
}

// Returns the bytes actually read, which may be fewer than count at end of file, and folds only
// those into the run's CRC.
std::size_t read_block_crc(Run& run, uint8_t* buffer, std::size_t count, platform::File& stream) {
    const std::size_t n = platform::read_bytes(stream, buffer, count);
    crc_block(run.crc, buffer, n);
    return n;
}

void skip_forward(platform::File& stream, uint64_t count) {
    platform::seek_file(stream, platform::tell_file(stream) + static_cast<int64_t>(count));
}

// Looks from the current position for 60 EA followed by a size and a matching CRC, leaving the
// stream at that 60; limit is an absolute offset, two bytes before the end and, for a first-header
// search, at most FIRST_HEADER_SEARCH_LIMIT.
int64_t scan_for_header(Run& run, bool search_all, platform::File& stream) {
    const int64_t start = platform::tell_file(stream);
    int64_t limit = platform::file_length(stream) - 2;
    if (!search_all && limit > FIRST_HEADER_SEARCH_LIMIT) limit = FIRST_HEADER_SEARCH_LIMIT;

    int64_t pos = start;
    while (pos < limit) {
        platform::seek_file(stream, pos);
        uint8_t c = read_byte(run, stream);
        // Slide to the next pair 60 EA; c is always the byte at pos.
        while (pos < limit) {
            // With 60 60 EA at offset 10, the second 60 fails as an EA, pos becomes 11 with c that
            // 60, and the EA then ends the loop at 11.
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
            // Only a matching stored CRC accepts the candidate; the stream is put back at its 60
            // so the normal reader starts over there.
            if (read_long(run, stream) == crc_finish(run.crc)) {
                platform::seek_file(stream, pos);
                return pos;
            }
        }
        ++pos;  // resume one byte after the candidate's 60
    }
    return -1;
}

// Returns 0 for the end marker and 1 for a header decoded into run.header; recovery mode first
// moves the stream to the next plausible header.
int read_header_block(Run& run, bool is_archive_header, platform::File& stream, const std::string& archive_name) {
    poll_keyboard(run);
    if (run.settings.recovery_mode && scan_for_header(run, true, stream) < 0)
        fatal_error(run, Fatal::NotAnArchive, archive_name.c_str());

    // A wrong ID at the archive header means the file is no archive; anywhere later it is a
    // damaged header.
    if (read_word(run, stream) != HEADER_ID) {
        if (is_archive_header) fatal_error(run, Fatal::NotAnArchive, archive_name.c_str());
        fatal_error(run, Fatal::BadHeader);
    }
    const uint16_t size = read_word(run, stream);
    // A size of 0 is the end marker: no CRC, fields or extended headers follow it.
    if (size == 0) return 0;
    if (size > HEADER_SIZE_MAX) fatal_error(run, Fatal::BadHeader);

    crc_preset(run.crc);
    read_block_crc(run, run.header_buffer.data(), size, stream);
    const uint32_t header_crc = read_long(run, stream);
    if (header_crc != crc_finish(run.crc)) fatal_error(run, Fatal::HeaderCrcError);

    decode_basic_header(run, size);
    HeaderRecord& h = run.header;
    h.header_crc = header_crc;
    ArchiveState& a = run.archive;
    if (h.file_type != TYPE_COMMENT_HEADER && h.timestamp > a.newest_timestamp) a.newest_timestamp = h.timestamp;

    if (is_archive_header) {
        a.archive_continues = (h.flags & FLAG_NEXT_VOLUME) != 0;
        a.expected_header_xor = h.file_crc;
        a.expected_length = h.compressed_size;
        if (h.flags & FLAG_SECURED) a.is_secured = true;
        run.input.remaining = 0;  // no data follows the archive header
    } else {
        h.continues_next_volume = (h.flags & FLAG_NEXT_VOLUME) != 0;
        // The running total is order-independent; member terms 0x0F and 0xF0 leave 0xFF either
        // way.
        a.header_xor ^= h.header_crc ^ h.file_crc;
        run.input.remaining = h.compressed_size;
    }

    // Extended headers are passed over unread.
    for (uint16_t n = read_word(run, stream); n != 0; n = read_word(run, stream)) skip_forward(stream, uint64_t{n} + 4);
    // Each extended header was a nonzero size word, that many bytes and an unchecked 4-byte CRC,
    // and a 0 word ended them, so the stream now stands at the member's data.
    return 1;
}

}  // namespace oku
