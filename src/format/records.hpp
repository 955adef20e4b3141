// The records of an OKU archive as the reader keeps them, and the format's numbers.
//
// An archive file is: optional leading bytes; the archive header frame (file type 2, its comment
// is the archive comment); members, each a header frame followed by compressed_size data bytes;
// the end marker 60 EA 00 00. All integers are little-endian.
//
// Header frame, offsets from its first byte:
//   0  word  header_id          0xEA60
//   2  word  basic_header_size  0 = end marker (the frame is these 4 bytes); at most 2600
//   4  ...   basic header       basic_header_size bytes
//   4+n long header_crc         CRC-32 of the basic header bytes only
//   8+n ...  extended headers   each: word size (1..65535), size bytes, 4 check bytes;
//                               the chain ends with a word 0
//
// Basic header, offsets from its first byte:
//   0 first_header_size  1 archiver_version  2 min_version  3 host_os  4 flags  5 method
//   6 file_type  7 password_modifier  8 timestamp  12 compressed_size  16 original_size
//   20 file_crc  24 entry_name_position  26 file_access_mode  28 host_data
//   30 extended_position (only with FLAG_CONTINUED)
//   first_header_size: name, 0, comment, 0
#pragma once

#include <cstdint>
#include <string>

namespace oku {

constexpr uint16_t HEADER_ID = 0xEA60;
// Largest basic header; also the size of the header buffer.
constexpr std::size_t HEADER_SIZE_MAX = 2600;
// The archive header must start below this file offset (unless recovering).
constexpr int64_t FIRST_HEADER_SEARCH_LIMIT = 25000;
// Bytes of the fixed part that the reader takes, without and with extended_position.
constexpr std::size_t FIXED_FIELDS_SIZE = 30;
constexpr std::size_t FIXED_FIELDS_SIZE_CONTINUED = 34;
// Longest name and comment the reader keeps; longer ones are cut.
constexpr std::size_t NAME_MAX_CHARS = 511;
constexpr std::size_t COMMENT_MAX_CHARS = 2047;

// Offsets within the basic header.
namespace basic_offset {
constexpr std::size_t first_header_size = 0;
constexpr std::size_t archiver_version = 1;
constexpr std::size_t min_version = 2;
constexpr std::size_t host_os = 3;
constexpr std::size_t flags = 4;
constexpr std::size_t method = 5;
constexpr std::size_t file_type = 6;
constexpr std::size_t password_modifier = 7;
constexpr std::size_t timestamp = 8;
constexpr std::size_t compressed_size = 12;
constexpr std::size_t original_size = 16;
constexpr std::size_t file_crc = 20;
constexpr std::size_t entry_name_position = 24;
constexpr std::size_t file_access_mode = 26;
constexpr std::size_t host_data = 28;
constexpr std::size_t extended_position = 30;
}  // namespace basic_offset

// Flag bits.
constexpr uint8_t FLAG_GARBLED = 0x01;
constexpr uint8_t FLAG_SECURED = 0x02;
constexpr uint8_t FLAG_NEXT_VOLUME = 0x04;
constexpr uint8_t FLAG_CONTINUED = 0x08;
constexpr uint8_t FLAG_SLASH_PATH = 0x10;
constexpr uint8_t FLAG_BACKUP = 0x20;

// File types.
constexpr uint16_t TYPE_BINARY = 0;
constexpr uint16_t TYPE_TEXT = 1;
constexpr uint16_t TYPE_COMMENT_HEADER = 2;
constexpr uint16_t TYPE_DIRECTORY = 3;
constexpr uint16_t TYPE_VOLUME_LABEL = 4;

// Host systems.
constexpr uint8_t HOST_MSDOS = 0;

// The header read last: the archive header while it is processed, then each entry header.
struct HeaderRecord {
    uint8_t first_header_size = 0;
    uint8_t archiver_version = 0;
    uint8_t min_version = 0;
    uint8_t host_os = 0;
    uint8_t flags = 0;
    uint16_t method = 0;
    uint16_t file_type = 0;
    uint8_t password_modifier = 0;
    uint32_t timestamp = 0;
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    uint32_t file_crc = 0;
    uint16_t entry_name_position = 0;  // never beyond name.size()
    uint16_t file_access_mode = 0;
    uint16_t host_data = 0;
    uint32_t extended_position = 0;    // 0 unless FLAG_CONTINUED
    uint32_t header_crc = 0;

    std::string name;         // at most 511 characters, 7-bit for other hosts, '/' made '\'
    bool name_cut = false;    // the stored name was longer than name keeps
    std::string comment;      // at most 2047 characters, 7-bit for other hosts
    std::string raw_comment;  // the comment as stored

    bool is_garbled = false;
    bool is_continued = false;
    // FLAG_NEXT_VOLUME of the last entry header; the archive header leaves it alone.
    bool continues_next_volume = false;
};

// What the reader gathers about one archive file.
struct ArchiveState {
    bool archive_continues = false;   // FLAG_NEXT_VOLUME of the archive header
    bool is_secured = false;
    bool envelope_violated = false;
    uint32_t expected_header_xor = 0;
    uint32_t expected_length = 0;
    uint32_t header_xor = 0;
    uint32_t newest_timestamp = 0;
};

}  // namespace oku
