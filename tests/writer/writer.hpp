// Test archive writer: builds OKU archive files byte by byte from plain descriptions, so that
// tests and examples can make the archives they need, including damaged ones and volume sets.
//
// Test code only, never part of the program. It shares nothing with the reader: its CRC-32, its
// layout constants and its defaults are its own. Every header field can be given explicitly, and
// the member's data bytes are independent of its header fields, so a caller may supply data that
// is already packed or garbled together with whatever method, sizes and CRC it wants stored.
// Impossible requests (a field that does not fit its width, an offset outside the file) throw
// std::invalid_argument or std::out_of_range; anything else is written as asked, however wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace okutest {

// ---- Header frame ---------------------------------------------------------------------------
//
//   offset        size   field
//   0             2      header_id 0xEA60 (bytes 60 EA)
//   2             2      basic_header_size n (0: end marker, the frame is these 4 bytes only)
//   4             n      basic header (fixed part, name + 0, comment + 0)
//   4 + n         4      header_crc: CRC-32 of the n basic header bytes only
//   8 + n         ...    extended headers: word size m (1..65535), m bytes, 4 check bytes;
//                        the chain ends with a word 0
namespace frame {
inline constexpr std::size_t HEADER_ID = 0;
inline constexpr std::size_t BASIC_HEADER_SIZE = 2;
inline constexpr std::size_t BASIC_HEADER = 4;
}  // namespace frame

inline constexpr std::uint16_t HEADER_ID = 0xEA60;
// Largest basic_header_size a reader accepts; the writer will still write larger ones.
inline constexpr std::size_t HEADER_SIZE_MAX = 2600;
// The end of the archive: a frame whose basic_header_size is 0.
inline constexpr std::string_view END_MARKER{"\x60\xEA\x00\x00", 4};
// Size of the word that closes the extended-header chain and of one extended header's check value.
inline constexpr std::size_t EXT_CHAIN_END_SIZE = 2;
inline constexpr std::size_t EXT_CHECK_SIZE = 4;
inline constexpr std::size_t EXT_SIZE_MAX = 0xFFFF;

// ---- Basic header ---------------------------------------------------------------------------
//
//   offset  size  field                  offset  size  field
//   0       1     first_header_size      12      4     compressed_size
//   1       1     archiver_version       16      4     original_size
//   2       1     min_version            20      4     file_crc
//   3       1     host_os                24      2     entry_name_position
//   4       1     flags                  26      2     file_access_mode
//   5       1     method                 28      2     host_data
//   6       1     file_type              30      4     extended_position (only with FLAG_CONTINUED)
//   7       1     password_modifier      first_header_size: name + 0, then comment + 0
//   8       4     timestamp
namespace basic {
inline constexpr std::size_t FIRST_HEADER_SIZE = 0;
inline constexpr std::size_t ARCHIVER_VERSION = 1;
inline constexpr std::size_t MIN_VERSION = 2;
inline constexpr std::size_t HOST_OS = 3;
inline constexpr std::size_t FLAGS = 4;
inline constexpr std::size_t METHOD = 5;
inline constexpr std::size_t FILE_TYPE = 6;
inline constexpr std::size_t PASSWORD_MODIFIER = 7;
inline constexpr std::size_t TIMESTAMP = 8;
inline constexpr std::size_t COMPRESSED_SIZE = 12;
inline constexpr std::size_t ORIGINAL_SIZE = 16;
inline constexpr std::size_t FILE_CRC = 20;
inline constexpr std::size_t ENTRY_NAME_POSITION = 24;
inline constexpr std::size_t FILE_ACCESS_MODE = 26;
inline constexpr std::size_t HOST_DATA = 28;
inline constexpr std::size_t EXTENDED_POSITION = 30;
}  // namespace basic

// Length of the fixed part without and with extended_position.
inline constexpr std::size_t FIXED_SIZE = 30;
inline constexpr std::size_t FIXED_SIZE_CONTINUED = 34;

// Flag bits.
inline constexpr std::uint8_t FLAG_GARBLED = 0x01;
inline constexpr std::uint8_t FLAG_SECURED = 0x02;
inline constexpr std::uint8_t FLAG_NEXT_VOLUME = 0x04;
inline constexpr std::uint8_t FLAG_CONTINUED = 0x08;
inline constexpr std::uint8_t FLAG_SLASH_PATH = 0x10;
inline constexpr std::uint8_t FLAG_BACKUP = 0x20;

// File types.
inline constexpr std::uint8_t TYPE_BINARY = 0;
inline constexpr std::uint8_t TYPE_TEXT = 1;
inline constexpr std::uint8_t TYPE_COMMENT_HEADER = 2;
inline constexpr std::uint8_t TYPE_DIRECTORY = 3;
inline constexpr std::uint8_t TYPE_VOLUME_LABEL = 4;

// Host systems.
inline constexpr std::uint8_t HOST_MSDOS = 0;
inline constexpr std::uint8_t HOST_PRIMOS = 1;
inline constexpr std::uint8_t HOST_UNIX = 2;
inline constexpr std::uint8_t HOST_AMIGA = 3;
inline constexpr std::uint8_t HOST_MACOS = 4;

// Methods: 0 stores the member as it is; 1 to 4 are packed.
inline constexpr std::uint8_t METHOD_STORED = 0;

// MS-DOS attribute bits of file_access_mode.
inline constexpr std::uint16_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint16_t ATTR_HIDDEN = 0x02;
inline constexpr std::uint16_t ATTR_SYSTEM = 0x04;
inline constexpr std::uint16_t ATTR_ARCHIVE = 0x20;

// Defaults of a written header.
inline constexpr std::uint8_t DEFAULT_ARCHIVER_VERSION = 11;
inline constexpr std::uint8_t DEFAULT_MIN_VERSION = 1;
inline constexpr std::uint32_t DEFAULT_TIMESTAMP = 0x1EC16000;  // 1995-06-01 12:00:00
inline constexpr std::string_view DEFAULT_ARCHIVE_NAME = "TEST.OKU";

// CRC-32 (reflected polynomial 0xEDB88320, preset and final XOR 0xFFFFFFFF).
std::uint32_t crc32(std::string_view bytes);

// DOS date and time as one long: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours, 16-20 day,
// 21-24 month, 25-31 year - 1980. Odd seconds are rounded down. Throws std::invalid_argument
// for a field outside its range (years 1980 to 2107).
std::uint32_t dos_timestamp(int year, int month, int day, int hour, int minute, int second);

// n deterministic bytes with no short period (byte i depends on i modulo 251 and on i / 251), for
// members whose content only has to be known and not trivially compressible.
std::string pattern_bytes(std::size_t n);

// One extended header: its bytes and the 4 check bytes written after them (by default the CRC-32
// of the bytes; a reader never verifies them).
struct ExtendedHeader {
    std::string bytes;
    std::optional<std::uint32_t> check;
};

// Everything one header frame holds, plus the data bytes written after it.
struct Header {
    std::string name;                 // stored exactly as given
    bool slash_path = false;          // sets FLAG_SLASH_PATH; '/' then separates path components
    std::string comment;
    std::uint8_t archiver_version = DEFAULT_ARCHIVER_VERSION;
    std::uint8_t min_version = DEFAULT_MIN_VERSION;
    std::uint8_t host_os = HOST_MSDOS;
    std::uint8_t flags = 0;           // further flag bits, OR-ed with those the fields below imply
    std::uint8_t method = METHOD_STORED;
    std::uint8_t file_type = TYPE_BINARY;
    std::uint8_t password_modifier = 0;
    std::uint32_t timestamp = DEFAULT_TIMESTAMP;
    std::string data;                 // the bytes that follow the frame, written as they are

    // Stored values; when absent: data length, data length and CRC-32 of the data.
    std::optional<std::uint32_t> compressed_size;
    std::optional<std::uint32_t> original_size;
    std::optional<std::uint32_t> file_crc;
    // When absent: the offset after the name's last '\\', ':' or (with slash_path) '/', else 0.
    std::optional<std::uint16_t> entry_name_position;
    std::uint16_t file_access_mode = ATTR_ARCHIVE;
    std::uint16_t host_data = 0;
    // When present: FLAG_CONTINUED and the 34-byte fixed part with this value at offset 30.
    std::optional<std::uint32_t> extended_position;

    bool next_volume = false;         // FLAG_NEXT_VOLUME
    bool backup = false;              // FLAG_BACKUP
    bool garbled = false;             // FLAG_GARBLED (the data is written as given)
    bool secured = false;             // FLAG_SECURED

    std::vector<ExtendedHeader> extended_headers;
    std::string extra_fixed;          // bytes after the fixed fields; first_header_size grows

    // Raw overrides for damaged headers. Each replaces only the value written: the bytes around
    // it stay where they would have been.
    std::optional<std::uint8_t> first_header_size;   // the name still follows the real fixed part
    std::optional<std::uint16_t> basic_header_size;  // the basic header bytes are written in full
    std::optional<std::uint32_t> header_crc;
    std::optional<std::string> raw_basic_header;     // written as the basic header, as it is
    bool name_terminator = true;                     // false: no 0 byte after the name
    bool comment_terminator = true;                  // false: no 0 byte after the comment
};

// The flag byte a header is written with.
std::uint8_t header_flags(const Header& header);
// The entry_name_position a header is written with.
std::uint16_t name_position(const Header& header);
// The basic header bytes (fixed part, name, comment) of a header.
std::string basic_header(const Header& header);
// The whole frame of a header, from header_id to the end of the extended-header chain.
std::string header_frame(const Header& header);

// A stored binary member with the given name and data and every other field at its default.
Header stored_member(std::string_view name, std::string_view data);

// An archive header with the usual values: file_type 2, no attributes, the given name.
Header archive_header(std::string_view name = DEFAULT_ARCHIVE_NAME);

// One archive file.
struct Archive {
    std::string leading;              // bytes before the archive header
    Header header = archive_header();
    std::vector<Header> members;
    bool end_marker = true;
    std::string trailing;             // bytes after the end marker
};

// Where one frame landed in the file (all values are file offsets, data_size a count).
struct FrameLayout {
    std::size_t frame = 0;            // the 60 EA bytes
    std::size_t header_crc = 0;       // the stored header CRC
    std::size_t data = 0;             // first byte after the extended-header chain
    std::size_t data_size = 0;        // data bytes written after the frame
};

struct Layout {
    FrameLayout archive_header;
    std::vector<FrameLayout> members;
    std::optional<std::size_t> end_marker;
    std::size_t size = 0;             // length of the whole file
};

// The bytes of one archive file; layout, when given, receives where everything went.
std::string build(const Archive& archive, Layout* layout = nullptr);

// ---- Authenticity envelope ------------------------------------------------------------------
//
// A secured archive (FLAG_SECURED in its archive header) carries in its archive header:
// password_modifier m (signed), file_access_mode the signed-text position (signed; above 0 the
// offset in the comment, else the text after the last ENVELOPE_MARKER), original_size the
// envelope value, file_crc the XOR of header_crc ^ file_crc over all member headers, and
// compressed_size the archive length (archive header's first byte to the end marker's last).
// The envelope value: text part = CRC register (preset, no final XOR) over the signed text XOR
// ENVELOPE_MIX (ENVELOPE_DEFAULT when that is 0; 0 when there is no marker and no position),
// XOR (m * ENVELOPE_FACTOR_1) * (m * ENVELOPE_FACTOR_2) in 32 bits. The constants are those of
// the program, kept here as the writer's own.
inline constexpr std::string_view ENVELOPE_MARKER = "OKU archive created by ";
inline constexpr std::uint32_t ENVELOPE_MIX = 0x4F4B5521u;
inline constexpr std::uint32_t ENVELOPE_DEFAULT = 0x5345414Cu;
inline constexpr std::uint32_t ENVELOPE_FACTOR_1 = 0x9E3779B1u;
inline constexpr std::uint32_t ENVELOPE_FACTOR_2 = 0x85EBCA77u;

std::uint32_t envelope_value(std::string_view comment, std::int8_t modifier, std::int16_t position);

// Seals an archive: sets FLAG_SECURED and the four computed fields of its archive header from its
// comment, its members and its length; the modifier and the position are taken as they stand.
void seal(Archive& archive);

// ---- Damage -------------------------------------------------------------------------------
// Each throws std::out_of_range when the offset lies outside the bytes.
void flip_byte(std::string& bytes, std::size_t offset, std::uint8_t mask = 0xFF);
void set_byte(std::string& bytes, std::size_t offset, std::uint8_t value);
void truncate_to(std::string& bytes, std::size_t size);
// Flips every bit of the low byte of the frame's stored header CRC.
void damage_header_crc(std::string& bytes, const FrameLayout& frame_layout);
// The same for member index (from 0) of a built archive.
void damage_member_header_crc(std::string& bytes, const Layout& layout, std::size_t index);

// ---- Volumes ------------------------------------------------------------------------------

// Builds a set of volume files. With mark_next_volume, every archive header but the last gets
// FLAG_NEXT_VOLUME; otherwise the headers keep their own flags. layouts, when given, receives one
// Layout per volume.
std::vector<std::string> build_volumes(const std::vector<Archive>& volumes,
                                       bool mark_next_volume = true,
                                       std::vector<Layout>* layouts = nullptr);

// Cuts a member's data into parts of the given sizes, which must add up to the data length.
// Every part but the last gets FLAG_NEXT_VOLUME (the last keeps the member's own next_volume);
// every part but the first gets extended_position = the bytes before it (plus the member's own
// extended_position, if any). Sizes and CRC of each part are those of its own data: right for a
// stored member; any size or CRC overrides of the member are dropped.
std::vector<Header> split_member(const Header& member, const std::vector<std::size_t>& part_sizes);

// The name of the volume after the one named: the last two characters become the next number
// (ARC.OKU -> ARC.O01, ARC.O01 -> ARC.O02), three when the third character from the end is a
// digit (ARC.001 -> ARC.002). The number counts on from that of the name (0 when it is none) and
// wraps to 0 after 99 or 999.
std::string next_volume_name(std::string_view name);
// first and the count - 1 names that follow it.
std::vector<std::string> volume_names(std::string_view first, std::size_t count);

}  // namespace okutest
