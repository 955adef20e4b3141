// Test archive writer: header frames, archive files, damage and volume sets (see writer.hpp).
#include "writer/writer.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

namespace okutest {

namespace {

// Bits are processed low bit first, which is why the polynomial is given in reflected form and the
// table is indexed by the register's low byte.
constexpr std::uint32_t CRC_POLYNOMIAL = 0xEDB88320;  // reflected
// The register starts at all ones, and crc32 XORs the result with this same value before returning
// it.
constexpr std::uint32_t CRC_PRESET = 0xFFFFFFFF;      // also the final XOR

// Each entry is the register value after shifting index i through eight bit steps, so crc32 can
// then handle a whole byte with one lookup and one shift.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
        table[i] = c;
    }
    return table;
}
// Built once at compile time, so crc32 needs no lazy setup.
constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

// Period of the fill pattern; prime, so that it never lines up with power-of-two block sizes.
constexpr std::size_t PATTERN_PERIOD = 251;

// DOS timestamp field limits.
constexpr int DOS_YEAR_MIN = 1980;
// The year is stored as a 7-bit offset from DOS_YEAR_MIN, so 1980 + 127 is the last year that
// fits.
constexpr int DOS_YEAR_MAX = 2107;

// These helpers write little-endian, lowest byte first, matching the readers the tests use to
// check fields.
void put8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
void put16(std::string& out, std::uint16_t v) {
    put8(out, static_cast<std::uint8_t>(v));
    put8(out, static_cast<std::uint8_t>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Used for sizes and offsets that go into 32-bit fields, so a too-large value throws instead of
// silently wrapping.
std::uint32_t checked_u32(std::size_t n, const char* what) {
    if (n > 0xFFFFFFFFu) throw std::invalid_argument(std::string(what) + " does not fit in 32 bits");
    return static_cast<std::uint32_t>(n);
}

// The check is offset >= size, so an empty string rejects every offset.
void check_offset(const std::string& bytes, std::size_t offset) {
    if (offset >= bytes.size())
        throw std::out_of_range("offset " + std::to_string(offset) + " is outside the " +
                                std::to_string(bytes.size()) + " bytes");
}

}  // namespace

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = CRC_PRESET;
    // Each byte is XORed into the register's low byte, the table entry for that index is looked
    // up, and the register is shifted right by eight bits.
    for (unsigned char b : bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ CRC_PRESET;
}

// Only the ranges of the separate fields are checked, not whether the day exists in that month.
std::uint32_t dos_timestamp(int year, int month, int day, int hour, int minute, int second) {
    if (year < DOS_YEAR_MIN || year > DOS_YEAR_MAX || month < 1 || month > 12 || day < 1 ||
        day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw std::invalid_argument("date or time outside what a DOS timestamp holds");
    // Worked example with the default timestamp, 1995-06-01 12:00:00: (15 << 9) | (6 << 5) | 1
    // gives 0x1EC1 for the date and 12 << 11 gives 0x6000 for the time, so the result is
    // 0x1EC16000.
    const std::uint32_t date = static_cast<std::uint32_t>((year - DOS_YEAR_MIN) << 9 | month << 5 | day);
    const std::uint32_t time = static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

std::string pattern_bytes(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i % PATTERN_PERIOD) * 73 + i / PATTERN_PERIOD);
    return out;
}

std::uint8_t header_flags(const Header& h) {
    // The caller's own flags are kept, and the booleans can only add bits, never clear them.
    std::uint8_t f = h.flags;
    if (h.garbled) f |= FLAG_GARBLED;
    if (h.secured) f |= FLAG_SECURED;
    if (h.next_volume) f |= FLAG_NEXT_VOLUME;
    if (h.extended_position) f |= FLAG_CONTINUED;
    if (h.slash_path) f |= FLAG_SLASH_PATH;
    if (h.backup) f |= FLAG_BACKUP;
    return f;
}

std::uint16_t name_position(const Header& h) {
    if (h.entry_name_position) return *h.entry_name_position;
    // Without slash_path, '/' is an ordinary name character, so "A/B" gives 0, while "A/B" with
    // slash_path gives 2.
    const std::size_t last = h.name.find_last_of(h.slash_path ? "\\/:" : "\\:");
    if (last == std::string::npos) return 0;
    if (last + 1 > 0xFFFF) throw std::invalid_argument("name too long for entry_name_position");
    return static_cast<std::uint16_t>(last + 1);
}

std::string basic_header(const Header& h) {
    // Returned untouched, with no size checks, so a test can write any bytes at all.
    if (h.raw_basic_header) return *h.raw_basic_header;

    // For example, with no extended_position and no extra_fixed this is 30; with extended_position
    // and 2 extra bytes it is 36.
    const std::size_t fixed = (h.extended_position ? FIXED_SIZE_CONTINUED : FIXED_SIZE) + h.extra_fixed.size();
    // An explicit first_header_size skips this check, because only the written value changes and
    // the real fixed part is still laid out in full.
    if (!h.first_header_size && fixed > 0xFF)
        throw std::invalid_argument("fixed part longer than first_header_size can say");

    std::string out;
    put8(out, h.first_header_size.value_or(static_cast<std::uint8_t>(fixed)));
    put8(out, h.archiver_version);
    put8(out, h.min_version);
    put8(out, h.host_os);
    put8(out, header_flags(h));
    put8(out, h.method);
    put8(out, h.file_type);
    put8(out, h.password_modifier);
    put32(out, h.timestamp);
    // value_or evaluates its argument first, so checked_u32 runs, and can throw, even when an
    // override is present.
    put32(out, h.compressed_size.value_or(checked_u32(h.data.size(), "data length")));
    put32(out, h.original_size.value_or(checked_u32(h.data.size(), "data length")));
    put32(out, h.file_crc.value_or(crc32(h.data)));
    put16(out, name_position(h));
    put16(out, h.file_access_mode);
    put16(out, h.host_data);
    // Written only when present, which is what makes the fixed part 34 bytes instead of 30.
    if (h.extended_position) put32(out, *h.extended_position);
    out += h.extra_fixed;
    out += h.name;
    if (h.name_terminator) put8(out, 0);
    out += h.comment;
    if (h.comment_terminator) put8(out, 0);
    return out;
}

std::string header_frame(const Header& h) {
    // The CRC below always covers these real bytes, even when basic_header_size or header_crc
    // overrides what is written.
    const std::string basic = basic_header(h);
    if (!h.basic_header_size && basic.size() > 0xFFFF)
        throw std::invalid_argument("basic header longer than basic_header_size can say");

    std::string out;
    put16(out, HEADER_ID);
    put16(out, h.basic_header_size.value_or(static_cast<std::uint16_t>(basic.size())));
    out += basic;
    put32(out, h.header_crc.value_or(crc32(basic)));
    for (const ExtendedHeader& ext : h.extended_headers) {
        // Zero is not allowed because a size word of 0 is what ends the chain.
        if (ext.bytes.empty() || ext.bytes.size() > EXT_SIZE_MAX)
            throw std::invalid_argument("an extended header holds 1 to 65535 bytes");
        put16(out, static_cast<std::uint16_t>(ext.bytes.size()));
        out += ext.bytes;
        put32(out, ext.check.value_or(crc32(ext.bytes)));
    }
    // Closes the extended-header chain, also when there are no extended headers.
    put16(out, 0);
    return out;
}

Header stored_member(std::string_view name, std::string_view data) {
    Header h;
    h.name = std::string(name);
    h.data = std::string(data);
    return h;
}

Header archive_header(std::string_view name) {
    Header h;
    h.name = std::string(name);
    h.file_type = TYPE_COMMENT_HEADER;
    // Clears the ATTR_ARCHIVE default that a Header otherwise gets.
    h.file_access_mode = 0;
    return h;
}

namespace {

// Appends one frame and its data, recording where they went.
FrameLayout append_frame(std::string& out, const Header& h) {
    FrameLayout fl;
    fl.frame = out.size();
    const std::string basic = basic_header(h);
    out += header_frame(h);
    // The stored CRC sits right after the real basic header bytes, whatever basic_header_size
    // says: frame + 4 + n.
    fl.header_crc = fl.frame + frame::BASIC_HEADER + basic.size();
    fl.data = out.size();
    fl.data_size = h.data.size();
    out += h.data;
    return fl;
}

}  // namespace

// The layout is collected locally and moved into *layout only at the end, so a throw from a member
// leaves the caller's Layout untouched.
std::string build(const Archive& archive, Layout* layout) {
    Layout l;
    // Leading bytes shift every recorded offset, because offsets are counted from the start of the
    // whole file.
    std::string out = archive.leading;
    l.archive_header = append_frame(out, archive.header);
    for (const Header& m : archive.members) l.members.push_back(append_frame(out, m));
    if (archive.end_marker) {
        l.end_marker = out.size();
        out += END_MARKER;
    }
    out += archive.trailing;
    l.size = out.size();
    if (layout) *layout = std::move(l);
    return out;
}

// A position above 0 wins; a marker is looked for only when the position is 0 or negative.
std::uint32_t envelope_value(std::string_view comment, std::int8_t modifier, std::int16_t position) {
    std::uint32_t text_part = 0;
    std::optional<std::size_t> start;
    if (position > 0) {
        start = static_cast<std::size_t>(position);
    } else if (const std::size_t marker = comment.rfind(ENVELOPE_MARKER); marker != std::string_view::npos) {
        start = marker + ENVELOPE_MARKER.size();
    }
    if (start) {
        // A start past the end of the comment gives empty text, whose CRC is 0, so text_part
        // becomes 0xFFFFFFFF ^ ENVELOPE_MIX.
        const std::string_view text = *start < comment.size() ? comment.substr(*start) : std::string_view();
        // XORing with 0xFFFFFFFF undoes crc32's final XOR and leaves the raw register value.
        text_part = (crc32(text) ^ 0xFFFFFFFFu) ^ ENVELOPE_MIX;
        if (text_part == 0) text_part = ENVELOPE_DEFAULT;
    }
    // The modifier is sign-extended, so -1 becomes 0xFFFFFFFF before the multiplications, which
    // wrap modulo 2^32.
    const std::uint32_t m = static_cast<std::uint32_t>(static_cast<std::int32_t>(modifier));
    return text_part ^ ((m * ENVELOPE_FACTOR_1) * (m * ENVELOPE_FACTOR_2));
}

void seal(Archive& archive) {
    Header& h = archive.header;
    h.secured = true;
    // The position is read from file_access_mode as a signed 16-bit value, so values of 0x8000 and
    // above count as negative and fall back to the marker.
    h.original_size = envelope_value(h.comment, static_cast<std::int8_t>(h.password_modifier),
                                     static_cast<std::int16_t>(h.file_access_mode));
    std::uint32_t x = 0;
    // Each member contributes its header CRC XOR its file CRC, honouring any overrides, so the
    // result matches what build writes for that member.
    for (const Header& m : archive.members)
        x ^= (m.header_crc ? *m.header_crc : crc32(basic_header(m))) ^ (m.file_crc ? *m.file_crc : crc32(m.data));
    h.file_crc = x;
    h.compressed_size = 0;  // the length field has a fixed width: measure with any value in place
    Layout layout;
    build(archive, &layout);
    // Without an end marker the length runs to the end of the file, trailing bytes included;
    // leading bytes are never counted, since the length starts at the archive header frame.
    const std::size_t end = layout.end_marker ? *layout.end_marker + END_MARKER.size() : layout.size;
    h.compressed_size = static_cast<std::uint32_t>(end - layout.archive_header.frame);
}

void flip_byte(std::string& bytes, std::size_t offset, std::uint8_t mask) {
    check_offset(bytes, offset);
    bytes[offset] = static_cast<char>(static_cast<std::uint8_t>(bytes[offset]) ^ mask);
}

void set_byte(std::string& bytes, std::size_t offset, std::uint8_t value) {
    check_offset(bytes, offset);
    bytes[offset] = static_cast<char>(value);
}

// A size equal to the current length is allowed and changes nothing.
void truncate_to(std::string& bytes, std::size_t size) {
    if (size > bytes.size())
        throw std::out_of_range("cannot truncate " + std::to_string(bytes.size()) + " bytes to " +
                                std::to_string(size));
    bytes.resize(size);
}

void damage_header_crc(std::string& bytes, const FrameLayout& frame_layout) {
    // The default mask of 0xFF inverts the first stored CRC byte, which is its low byte in
    // little-endian order.
    flip_byte(bytes, frame_layout.header_crc);
}

void damage_member_header_crc(std::string& bytes, const Layout& layout, std::size_t index) {
    if (index >= layout.members.size())
        throw std::out_of_range("no member " + std::to_string(index) + " in the archive");
    damage_header_crc(bytes, layout.members[index]);
}

std::vector<std::string> build_volumes(const std::vector<Archive>& volumes, bool mark_next_volume,
                                       std::vector<Layout>* layouts) {
    std::vector<std::string> files;
    if (layouts) layouts->clear();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Each archive is a copy, so the caller's volumes are not modified by the flag.
        Archive a = volumes[i];
        if (mark_next_volume && i + 1 < volumes.size()) a.header.next_volume = true;
        Layout l;
        files.push_back(build(a, &l));
        if (layouts) layouts->push_back(std::move(l));
    }
    return files;
}

std::vector<Header> split_member(const Header& member, const std::vector<std::size_t>& part_sizes) {
    std::size_t total = 0;
    for (std::size_t s : part_sizes) total += s;
    if (part_sizes.empty() || total != member.data.size())
        throw std::invalid_argument("part sizes add up to " + std::to_string(total) + ", data has " +
                                    std::to_string(member.data.size()) + " bytes");

    std::vector<Header> parts;
    std::size_t offset = 0;
    const std::uint32_t base = member.extended_position.value_or(0);
    for (std::size_t i = 0; i < part_sizes.size(); ++i) {
        // Every part starts as a full copy of the member, so part 0 keeps the member's own
        // extended_position when there is one.
        Header p = member;
        p.data = member.data.substr(offset, part_sizes[i]);
        p.compressed_size.reset();
        p.original_size.reset();
        p.file_crc.reset();
        // Example: sizes {3, 5} for 8 bytes with no base gives part 1 extended_position 3, and
        // part 0 gets next_volume set.
        if (i > 0) p.extended_position = base + checked_u32(offset, "extended_position");
        if (i + 1 < part_sizes.size()) p.next_volume = true;
        parts.push_back(std::move(p));
        offset += part_sizes[i];
    }
    return parts;
}

std::string next_volume_name(std::string_view name) {
    // Two digits and numbers up to 99, or three digits and up to 999.
    constexpr std::size_t SHORT_DIGITS = 2, LONG_DIGITS = 3;
    constexpr unsigned SHORT_MAX = 99, LONG_MAX = 999;

    // ARC.OKU takes the short form because 'O' is not a digit; ARC.001 takes the long form.
    const bool long_form = name.size() >= LONG_DIGITS &&
                           name[name.size() - LONG_DIGITS] >= '0' && name[name.size() - LONG_DIGITS] <= '9';
    const std::size_t digits = long_form ? LONG_DIGITS : SHORT_DIGITS;
    const unsigned highest = long_form ? LONG_MAX : SHORT_MAX;
    // A name shorter than the digit count is replaced entirely by the number.
    const std::size_t keep = name.size() > digits ? name.size() - digits : 0;

    // The number of the name is the value of its leading decimal digits in the last characters.
    unsigned number = 0;
    for (char c : name.substr(keep)) {
        // Counting stops at the first non-digit, so "KU" gives 0 and "1X" gives 1.
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    ++number;
    // Wraps around, so ARC.O99 is followed by ARC.O00.
    if (number > highest) number = 0;

    char buffer[8];
    // Eight bytes hold at most three digits plus the terminator, because number never exceeds 999.
    std::snprintf(buffer, sizeof buffer, "%0*u", static_cast<int>(digits), number);
    return std::string(name.substr(0, keep)) + buffer;
}

std::vector<std::string> volume_names(std::string_view first, std::size_t count) {
    std::vector<std::string> names;
    if (count == 0) return names;
    // A count of 1 returns just first, unchanged.
    names.emplace_back(first);
    while (names.size() < count) names.push_back(next_volume_name(names.back()));
    return names;
}

}  // namespace okutest
