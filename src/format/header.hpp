// Parsing one basic header: the fixed fields, the name and the comment, from the bytes that the
// header frame's basic_header_size covers and its CRC has proved.
//
// Stands alone: bytes in, a record and a status out. Every read stays inside the given bytes; a
// header whose fixed part, name or comment does not fit them is BadHeader, and the record is then
// left in an unspecified but valid state. The caller reads the frame, checks the CRC, reports the
// outcome and keeps whatever archive-wide state it needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/records.hpp"

namespace oku {

enum class HeaderParse {
    Ok,
    BadHeader,  // fixed part shorter than the fields taken, or a name or comment without its 0
};

// Fills every field of rec from the basic header bytes (header_crc is the caller's): the name cut
// to 511 characters (name_cut says so), the comment to 2047, both cut to 7 bits for hosts other
// than MS-DOS, '/' made '\' in the name with FLAG_SLASH_PATH, entry_name_position clamped to the
// kept name, and the raw comment kept as stored.
HeaderParse parse_basic_header(const uint8_t* bytes, std::size_t size, HeaderRecord& rec);

}  // namespace oku
