// The header scanner and frame reader: the byte-level steps, each ending in a status.
#include "reader/header_frames.hpp"

#include <array>

#include "format/crc32.hpp"
#include "format/envelope.hpp"
#include "format/header.hpp"

namespace oku::reader {
namespace {

// The search through a large damaged file takes long: the poll is called at every candidate and
// every SCAN_POLL_INTERVAL bytes slid over.
constexpr int64_t SCAN_POLL_INTERVAL = 1 << 16;

// Frame bytes in front of the basic header (the identity and the size word), and after it (its CRC).
constexpr std::size_t FRAME_LEAD = 4;
constexpr std::size_t FRAME_CRC = 4;
constexpr std::size_t WORD = 2;

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t long_at(const uint8_t* p) { return word_at(p) | static_cast<uint32_t>(word_at(p + 2)) << 16; }

// Little-endian reads from the stream: false when the file ends first. Plain values, not
// optionals: a header is read word by word, millions of times over a large archive.
inline bool get_word(platform::File& stream, uint16_t& value) {
    const int lo = platform::read_byte(stream);
    if (lo < 0) return false;
    const int hi = platform::read_byte(stream);
    if (hi < 0) return false;
    value = static_cast<uint16_t>(lo | hi << 8);
    return true;
}

inline bool get_long(platform::File& stream, uint32_t& value) {
    uint16_t lo = 0, hi = 0;
    if (!get_word(stream, lo) || !get_word(stream, hi)) return false;
    value = lo | static_cast<uint32_t>(hi) << 16;
    return true;
}

// The CRC-32 of up to size bytes read from the stream (a short read is not an error here).
uint32_t crc_of_next(platform::File& stream, uint16_t size, std::array<uint8_t, HEADER_SIZE_MAX>& buffer) {
    Crc32 crc;
    crc_preset(crc);
    const std::size_t n = platform::read_bytes(stream, buffer.data(), size);
    crc_block(crc, buffer.data(), n);
    return crc_finish(crc);
}

enum class Slide { AtPair, PastLimit, InputEnded };

// Slides pos to the next pair 60 EA below limit; c is the byte at pos, and the stream stands after
// the pair when it is found.
Slide slide_to_pair(platform::File& stream, int64_t& pos, int64_t limit, Poll poll) {
    int c = platform::read_byte(stream);
    if (c < 0) return Slide::InputEnded;
    while (pos < limit) {
        if ((pos & (SCAN_POLL_INTERVAL - 1)) == 0) poll();
        const bool lead = c == 0x60;
        c = platform::read_byte(stream);
        if (c < 0) return Slide::InputEnded;
        if (lead && c == 0xEA) return Slide::AtPair;
        ++pos;
    }
    return Slide::PastLimit;
}

}  // namespace

ScanResult scan_for_header(platform::File& stream, bool search_all, Poll poll) {
    const int64_t start = platform::tell_file(stream);
    int64_t limit = platform::file_length(stream) - 2;
    if (!search_all && limit > FIRST_HEADER_SEARCH_LIMIT) limit = FIRST_HEADER_SEARCH_LIMIT;

    std::array<uint8_t, HEADER_SIZE_MAX> buffer;
    int64_t pos = start;
    while (pos < limit) {
        poll();
        platform::seek_file(stream, pos);
        const Slide slid = slide_to_pair(stream, pos, limit, poll);
        if (slid == Slide::InputEnded) return {ScanStatus::InputEnded, -1};
        if (slid == Slide::PastLimit) return {};

        uint16_t size = 0;
        if (!get_word(stream, size)) return {ScanStatus::InputEnded, -1};
        if (search_all && size == 0) {
            // The end marker carries no CRC.
            platform::seek_file(stream, pos);
            return {ScanStatus::Found, pos};
        }
        if (size <= HEADER_SIZE_MAX) {
            const uint32_t crc = crc_of_next(stream, size, buffer);
            uint32_t stored = 0;
            if (!get_long(stream, stored)) return {ScanStatus::InputEnded, -1};
            if (stored == crc) {
                platform::seek_file(stream, pos);
                return {ScanStatus::Found, pos};
            }
        }
        ++pos;  // resume one byte after the candidate's 60
    }
    return {};
}

FrameStatus read_header_frame(platform::File& stream, HeaderRecord& record) {
    uint16_t id = 0, size = 0;
    if (!get_word(stream, id)) return FrameStatus::InputEnded;
    if (id != HEADER_ID) return FrameStatus::NoHeaderId;
    if (!get_word(stream, size)) return FrameStatus::InputEnded;
    if (size == 0) return FrameStatus::End;
    if (size > HEADER_SIZE_MAX) return FrameStatus::BadSize;

    std::array<uint8_t, HEADER_SIZE_MAX> buffer;
    Crc32 crc;
    crc_preset(crc);
    const std::size_t n = platform::read_bytes(stream, buffer.data(), size);
    crc_block(crc, buffer.data(), n);
    uint32_t stored = 0;
    if (!get_long(stream, stored)) return FrameStatus::InputEnded;
    if (stored != crc_finish(crc)) return FrameStatus::CrcError;
    if (parse_basic_header(buffer.data(), size, record) != HeaderParse::Ok) return FrameStatus::BadHeader;
    record.header_crc = stored;
    return FrameStatus::Header;
}

bool skip_extended_headers(platform::File& stream, Poll poll) {
    // Extended headers are passed over unread; a file may hold millions of them.
    for (;;) {
        uint16_t n = 0;
        if (!get_word(stream, n)) return false;
        if (n == 0) return true;
        poll();
        platform::seek_file(stream, platform::tell_file(stream) + int64_t{n} + static_cast<int64_t>(FRAME_CRC));
    }
}

void note_header(ArchiveState& a, const HeaderRecord& h, bool is_archive_header) {
    if (h.file_type != TYPE_COMMENT_HEADER && h.timestamp > a.newest_timestamp) a.newest_timestamp = h.timestamp;
    if (!is_archive_header) {
        a.header_xor ^= h.header_crc ^ h.file_crc;
        return;
    }
    a.archive_continues = (h.flags & FLAG_NEXT_VOLUME) != 0;
    a.expected_header_xor = h.file_crc;
    a.expected_length = h.compressed_size;
    if (h.flags & FLAG_SECURED) {
        a.is_secured = true;
        const uint32_t value = envelope_value(h.raw_comment, static_cast<int8_t>(h.password_modifier),
                                              static_cast<int16_t>(h.file_access_mode));
        if (value != h.original_size) a.envelope_violated = true;
    }
}

bool read_member_header_at(int fd, int64_t position, int max_extended, HeaderRecord& h, int64_t& data_position) {
    // The frame's fixed part, the largest basic header, its CRC and the first word after it.
    std::array<uint8_t, FRAME_LEAD + HEADER_SIZE_MAX + FRAME_CRC + WORD> frame;
    const std::size_t got = platform::read_at(fd, position, frame.data(), frame.size());
    if (got < FRAME_LEAD || word_at(frame.data()) != HEADER_ID) return false;
    const uint16_t size = word_at(frame.data() + 2);
    if (size == 0 || size > HEADER_SIZE_MAX || got < FRAME_LEAD + size + FRAME_CRC + WORD) return false;
    const uint8_t* basic = frame.data() + FRAME_LEAD;
    Crc32 crc;
    crc_preset(crc);
    crc_block(crc, basic, size);
    if (crc_finish(crc) != long_at(basic + size)) return false;
    if (parse_basic_header(basic, size, h) != HeaderParse::Ok) return false;
    h.header_crc = long_at(basic + size);
    int64_t at = position + static_cast<int64_t>(FRAME_LEAD + size + FRAME_CRC);
    uint16_t n = word_at(basic + size + FRAME_CRC);
    for (int i = 0; i < max_extended && n != 0; ++i) {
        at += static_cast<int64_t>(WORD + n + FRAME_CRC);
        uint8_t word[WORD];
        if (platform::read_at(fd, at, word, sizeof word) != sizeof word) return false;
        n = word_at(word);
    }
    if (n != 0) return false;
    data_position = at + static_cast<int64_t>(WORD);
    return true;
}

}  // namespace oku::reader
