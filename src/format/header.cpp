// The basic header parser.
#include "format/header.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace oku {
namespace {

// Little-endian fields of bytes whose size has been checked to cover them.
struct FieldCursor {
    const uint8_t* bytes;
    std::size_t pos = 0;

    uint8_t byte() { return bytes[pos++]; }
    uint16_t word() {
        const uint16_t v = static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t dword() {
        const uint32_t lo = word();
        return lo | (static_cast<uint32_t>(word()) << 16);
    }
};

// Offset of the first 0 byte in [from, size), or size when there is none.
std::size_t find_terminator(const uint8_t* bytes, std::size_t from, std::size_t size) {
    if (from >= size) return size;
    const void* z = std::memchr(bytes + from, 0, size - from);
    return z ? static_cast<std::size_t>(static_cast<const uint8_t*>(z) - bytes) : size;
}

// The reader's copy of a stored string: cut to max characters, 7 bits for other hosts. A byte
// 0x80 that the cut makes 0 ends the string there, as it ended the DOS program's copy.
std::string stored_text(const uint8_t* bytes, std::size_t length, std::size_t max, bool seven_bit) {
    std::string s(reinterpret_cast<const char*>(bytes), std::min(length, max));
    if (seven_bit) {
        for (char& c : s) c = static_cast<char>(c & 0x7F);
        s.resize(std::min(s.size(), s.find('\0')));
    }
    return s;
}

}  // namespace

HeaderParse parse_basic_header(const uint8_t* b, std::size_t size, HeaderRecord& h) {
    if (size < FIXED_FIELDS_SIZE) return HeaderParse::BadHeader;
    const std::size_t fixed =
        (b[basic_offset::flags] & FLAG_CONTINUED) ? FIXED_FIELDS_SIZE_CONTINUED : FIXED_FIELDS_SIZE;
    if (b[basic_offset::first_header_size] < fixed || b[basic_offset::first_header_size] > size)
        return HeaderParse::BadHeader;

    FieldCursor c{b};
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
    h.extended_position = h.is_continued ? c.dword() : 0;  // fixed >= 34 was checked above
    h.is_garbled = (h.flags & FLAG_GARBLED) != 0;

    // The name and the comment must each end inside the basic header.
    const std::size_t name_start = h.first_header_size;
    const std::size_t name_end = find_terminator(b, name_start, size);
    if (name_end >= size) return HeaderParse::BadHeader;
    const std::size_t comment_start = name_end + 1;
    const std::size_t comment_end = find_terminator(b, comment_start, size);
    if (comment_end >= size) return HeaderParse::BadHeader;

    const bool seven_bit = h.host_os != HOST_MSDOS;
    h.name = stored_text(b + name_start, name_end - name_start, NAME_MAX_CHARS, seven_bit);
    h.name_cut = name_end - name_start > NAME_MAX_CHARS;
    if (h.flags & FLAG_SLASH_PATH) std::replace(h.name.begin(), h.name.end(), '/', '\\');
    // The archive says where the last component starts; it can never point past the kept name.
    h.entry_name_position = static_cast<uint16_t>(std::min<std::size_t>(stored_name_position, h.name.size()));
    h.raw_comment.assign(reinterpret_cast<const char*>(b + comment_start), comment_end - comment_start);
    h.comment = stored_text(b + comment_start, comment_end - comment_start, COMMENT_MAX_CHARS, seven_bit);
    h.continues_next_volume = (h.flags & FLAG_NEXT_VOLUME) != 0;
    return HeaderParse::Ok;
}

}  // namespace oku
