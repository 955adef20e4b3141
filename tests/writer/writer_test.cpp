// Tests of the test archive writer: the bytes it writes are checked at the format's fixed offsets,
// written here as plain numbers on purpose, so that a wrong named offset in the writer cannot hide
// behind the same name in its test.
#include "writer/test_bytes.hpp"
#include "writer/writer.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace okutest {
namespace {

// Offsets inside a header frame: the basic header starts at 4, after header_id and its size.
constexpr std::size_t B = 4;

// Returns a frame's basic header by reading the 16-bit size word at frame + 2 and taking that many
// bytes from frame + 4, so it follows whatever size the file itself records.
std::string frame_basic(const std::string& file, const FrameLayout& fl) {
    return file.substr(fl.frame + B, word_at(file, fl.frame + 2));
}

// Puts a single member into an otherwise default archive, so build writes the default archive
// header, that member and the end marker that a default archive adds.
Archive one_member(const Header& member) {
    Archive a;
    a.members.push_back(member);
    return a;
}

// The second case is the usual CRC-32 check value for the nine digits, and the empty input gives
// 0; the last case counts its four NUL bytes because the string_view is given an explicit length
// of 4.
TEST(Crc32, KnownCheckValues) {
    const struct { std::string_view text; std::uint32_t crc; } cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"a", 0xE8B7BE43},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string_view("\0\0\0\0", 4), 0x2144DF1C},
    };
    for (const auto& c : cases) EXPECT_EQ(crc32(c.text), c.crc) << c.text;
}

TEST(DosTimestamp, PacksFieldsAndRefusesOutOfRange) {
    // A DOS timestamp packs year minus 1980 from bit 25, month from bit 21, day from bit 16, hour
    // from bit 11, minute from bit 5 and seconds halved in the low five bits; 1980-01-01 is 1 <<
    // 21 | 1 << 16 = 0x00210000, and 1989-10-17 05:07:22 packs 9, 10, 17, 5, 7 and 22 / 2 = 11.
    EXPECT_EQ(dos_timestamp(1980, 1, 1, 0, 0, 0), 0x00210000u);
    EXPECT_EQ(dos_timestamp(1995, 6, 1, 12, 0, 0), 0x1EC16000u);
    EXPECT_EQ(dos_timestamp(1995, 6, 1, 12, 0, 0), DEFAULT_TIMESTAMP);
    EXPECT_EQ(dos_timestamp(2107, 12, 31, 23, 59, 58), 0xFF9FBF7Du);
    // 59 halves to 29 by integer division, the same field value as 58, so both give 0xFF9FBF7D.
    EXPECT_EQ(dos_timestamp(2107, 12, 31, 23, 59, 59), 0xFF9FBF7Du) << "odd seconds round down";
    EXPECT_EQ(dos_timestamp(1989, 10, 17, 5, 7, 22), (9u << 25 | 10u << 21 | 17u << 16 | 5u << 11 | 7u << 5 | 11u));

    // Each row breaks the range of exactly one field: a year before 1980 or after 2107, month 0 or
    // 13, day 0 or 32, hour 24, minute 60 or second 60.
    const int bad[][6] = {{1979, 12, 31, 0, 0, 0}, {2108, 1, 1, 0, 0, 0}, {1990, 0, 1, 0, 0, 0},
                          {1990, 13, 1, 0, 0, 0},  {1990, 1, 0, 0, 0, 0},  {1990, 1, 32, 0, 0, 0},
                          {1990, 1, 1, 24, 0, 0},  {1990, 1, 1, 0, 60, 0}, {1990, 1, 1, 0, 0, 60}};
    for (const auto& d : bad)
        EXPECT_THROW(dos_timestamp(d[0], d[1], d[2], d[3], d[4], d[5]), std::invalid_argument) << d[0] << "-" << d[1];
}

TEST(Build, PlainMemberFieldsAtFixedOffsets) {
    Header m;
    m.name = "HELLO.TXT";
    m.data = "hello, world";
    m.archiver_version = 6;
    m.min_version = 2;
    m.host_os = HOST_UNIX;
    m.file_type = TYPE_TEXT;
    m.password_modifier = 0x5A;
    m.timestamp = 0x12345678;
    m.file_access_mode = 0x21;
    m.host_data = 0xBEEF;
    Layout l;
    const std::string f = build(one_member(m), &l);

    // Archive header at offset 0: name "TEST.OKU" + 0, empty comment + 0.
    EXPECT_EQ(f.substr(0, 2), "\x60\xEA");
    // 30 fixed bytes, then "TEST.OKU" with its NUL (9 bytes) and the NUL of the empty comment (1
    // byte), so 40 bytes.
    const std::size_t archive_basic = 30 + 9 + 1;
    EXPECT_EQ(word_at(f, 2), archive_basic);
    EXPECT_EQ(byte_at(f, B + 0), 30);
    EXPECT_EQ(byte_at(f, B + 6), TYPE_COMMENT_HEADER);
    EXPECT_EQ(word_at(f, B + 26), 0) << "an archive header carries no attributes by default";
    EXPECT_EQ(f.substr(B + 30, 10), std::string("TEST.OKU\0\0", 10));
    // The header CRC follows the basic header directly and covers exactly its 40 bytes, not the
    // header id or the size word.
    EXPECT_EQ(long_at(f, B + archive_basic), crc32(f.substr(B, archive_basic)));
    EXPECT_EQ(word_at(f, B + archive_basic + 4), 0) << "closing word of the extended-header chain";

    // The member frame follows directly.
    const std::size_t m0 = B + archive_basic + 4 + 2;
    EXPECT_EQ(l.archive_header.frame, 0u);
    ASSERT_EQ(l.members.size(), 1u);
    // The member frame starts at 4 + 40 + 4 + 2 = 50: the id and size word, the basic header, its
    // CRC, and the zero word that closes the archive header's extended-header chain.
    EXPECT_EQ(l.members[0].frame, m0);
    EXPECT_EQ(f.substr(m0, 2), "\x60\xEA");
    // "HELLO.TXT" is 9 characters plus a NUL, and the empty comment adds one NUL, so 41 bytes
    // follow the 30 fixed ones.
    const std::size_t size = 30 + 10 + 1;
    EXPECT_EQ(word_at(f, m0 + 2), size);
    // Basic header offsets: 0 fixed-part length, 1 archiver version, 2 minimum version, 3 host OS,
    // 4 flags, 5 method, 6 file type, 7 password modifier, 8 timestamp, 12 compressed size, 16
    // original size, 20 file CRC, 24 entry name position, 26 access mode, 28 host data, 30 name.
    EXPECT_EQ(byte_at(f, m0 + B + 0), 30);
    EXPECT_EQ(byte_at(f, m0 + B + 1), 6);
    EXPECT_EQ(byte_at(f, m0 + B + 2), 2);
    EXPECT_EQ(byte_at(f, m0 + B + 3), HOST_UNIX);
    // The flags byte stays 0 because none of the options that set a flag bit are used on this
    // member.
    EXPECT_EQ(byte_at(f, m0 + B + 4), 0);
    // No method was given, so the member is written as stored.
    EXPECT_EQ(byte_at(f, m0 + B + 5), METHOD_STORED);
    EXPECT_EQ(byte_at(f, m0 + B + 6), TYPE_TEXT);
    EXPECT_EQ(byte_at(f, m0 + B + 7), 0x5A);
    EXPECT_EQ(long_at(f, m0 + B + 8), 0x12345678u);
    EXPECT_EQ(f.substr(m0 + B + 8, 4), "\x78\x56\x34\x12") << "little-endian";
    // Without explicit sizes, both the compressed and the original size come from the data length,
    // 12 here.
    EXPECT_EQ(long_at(f, m0 + B + 12), 12u);
    EXPECT_EQ(long_at(f, m0 + B + 16), 12u);
    EXPECT_EQ(long_at(f, m0 + B + 20), crc32("hello, world"));
    // The entry name position is 0 because the name has no directory part.
    EXPECT_EQ(word_at(f, m0 + B + 24), 0);
    EXPECT_EQ(word_at(f, m0 + B + 26), 0x21);
    EXPECT_EQ(word_at(f, m0 + B + 28), 0xBEEF);
    EXPECT_EQ(f.substr(m0 + B + 30, 11), std::string("HELLO.TXT\0\0", 11));
    EXPECT_EQ(long_at(f, m0 + B + size), crc32(f.substr(m0 + B, size))) << "CRC of exactly the basic header";
    EXPECT_EQ(l.members[0].header_crc, m0 + B + size);
    EXPECT_EQ(word_at(f, m0 + B + size + 4), 0);

    // The data begins at 50 + 4 + 41 + 4 + 2 = 101, after the member's header CRC and its own
    // closing zero word; with 12 data bytes, the end marker lands at 113.
    const std::size_t data = m0 + B + size + 4 + 2;
    EXPECT_EQ(l.members[0].data, data);
    EXPECT_EQ(l.members[0].data_size, 12u);
    EXPECT_EQ(f.substr(data, 12), "hello, world");
    // The end marker is the header id followed by a zero size word, and nothing comes after it
    // when no trailing bytes are given.
    EXPECT_EQ(f.substr(data + 12), std::string("\x60\xEA\x00\x00", 4));
    EXPECT_EQ(l.end_marker, data + 12);
    EXPECT_EQ(l.size, f.size());
}

TEST(Build, EntryNamePositionAndSlashPath) {
    // The expected position is the index just past the last separator. A backslash or a drive
    // colon always counts, and a forward slash counts only with slash_path. For example,
    // C:\DIR\FILE.TXT has its last backslash at 6, giving 7, and "A\\B/C" with slash_path has its
    // slash at 3, giving 4.
    const struct { std::string name; bool slash; std::uint16_t position; } cases[] = {
        {"FILE.TXT", false, 0},
        {"DIR\\FILE.TXT", false, 4},
        {"\\DIR\\SUB\\FILE.TXT", false, 9},
        {"C:FILE.TXT", false, 2},
        {"C:\\DIR\\FILE.TXT", false, 7},
        {"DIR/SUB/FILE.TXT", false, 0},
        {"DIR/SUB/FILE.TXT", true, 8},
        {"A\\B/C", true, 4},
        {"DIR\\", false, 4},
    };
    for (const auto& c : cases) {
        Header m;
        m.name = c.name;
        m.slash_path = c.slash;
        Layout l;
        const std::string f = build(one_member(m), &l);
        const std::size_t m0 = l.members[0].frame;
        EXPECT_EQ(word_at(f, m0 + B + 24), c.position) << c.name;
        // slash_path is flag bit 0x10, and the name bytes are never rewritten with the other
        // separator.
        EXPECT_EQ(byte_at(f, m0 + B + 4), c.slash ? 0x10 : 0x00) << c.name;
        EXPECT_EQ(f.substr(m0 + B + 30, c.name.size() + 1), c.name + '\0') << "stored as given";
    }

    // An explicit entry_name_position replaces the computed one, even 0x1234, which lies far past
    // the 12-byte name.
    Header m;
    m.name = "DIR\\FILE.TXT";
    m.entry_name_position = 0x1234;
    Layout l;
    const std::string f = build(one_member(m), &l);
    EXPECT_EQ(word_at(f, l.members[0].frame + B + 24), 0x1234);
}

TEST(Build, CommentAndTerminators) {
    // Each terminator flag decides whether a NUL follows the name or the comment. Each missing NUL
    // shortens the basic header by one, to 30 + 6 here, and the header CRC always follows the last
    // stored byte.
    const struct { bool name_end, comment_end; std::string stored; } cases[] = {
        {true, true, std::string("A\0note\0", 7)},
        {false, true, std::string("Anote\0", 6)},
        {true, false, std::string("A\0note", 6)},
    };
    for (const auto& c : cases) {
        Header m;
        m.name = "A";
        m.comment = "note";
        m.name_terminator = c.name_end;
        m.comment_terminator = c.comment_end;
        Layout l;
        const std::string f = build(one_member(m), &l);
        const std::size_t m0 = l.members[0].frame;
        EXPECT_EQ(word_at(f, m0 + 2), 30 + c.stored.size());
        EXPECT_EQ(f.substr(m0 + B + 30, c.stored.size()), c.stored);
        EXPECT_EQ(l.members[0].header_crc, m0 + B + 30 + c.stored.size());
    }
}

TEST(Build, ArchiveHeaderFieldsAndFlagBits) {
    Archive a;
    a.header.comment = "archive comment";
    a.header.backup = true;
    a.header.secured = true;
    a.header.next_volume = true;
    a.header.flags = 0x40;
    a.header.password_modifier = 0xFE;
    a.header.file_access_mode = 0x8000;
    Header m;
    m.name = "M";
    m.garbled = true;
    m.backup = true;
    a.members.push_back(m);
    Layout l;
    const std::string f = build(a, &l);

    // The raw flags value 0x40 is ORed with the named bits: backup 0x20, next_volume 0x04 and
    // secured 0x02.
    EXPECT_EQ(byte_at(f, B + 4), 0x40 | 0x20 | 0x04 | 0x02);
    EXPECT_EQ(byte_at(f, B + 6), 2);
    EXPECT_EQ(byte_at(f, B + 7), 0xFE);
    EXPECT_EQ(word_at(f, B + 26), 0x8000);
    // The 25 bytes are "TEST.OKU" with its NUL (9 bytes), then the 15 comment bytes and a NUL.
    EXPECT_EQ(f.substr(B + 30, 25), std::string("TEST.OKU\0archive comment\0", 25));
    // On a member, garbled is bit 0x01, and backup is the same 0x20 bit it is on the archive
    // header.
    EXPECT_EQ(byte_at(f, l.members[0].frame + B + 4), 0x20 | 0x01);
}

TEST(Build, StoredSizesAndCrcAreIndependentOfTheData) {
    Header m;
    m.name = "PACKED.BIN";
    m.data = "\x01\x02\x03";
    // With method 3, explicit sizes and an explicit file CRC, build writes these numbers as given;
    // it does not compress, count or checksum the 3 data bytes.
    m.method = 3;
    m.compressed_size = 7;
    m.original_size = 1000;
    m.file_crc = 0xDEADBEEF;
    Layout l;
    const std::string f = build(one_member(m), &l);
    const std::size_t m0 = l.members[0].frame;
    EXPECT_EQ(byte_at(f, m0 + B + 5), 3);
    EXPECT_EQ(long_at(f, m0 + B + 12), 7u);
    EXPECT_EQ(long_at(f, m0 + B + 16), 1000u);
    EXPECT_EQ(long_at(f, m0 + B + 20), 0xDEADBEEFu);
    EXPECT_EQ(f.substr(l.members[0].data, 3), "\x01\x02\x03") << "the data is written as given";
    EXPECT_EQ(l.end_marker, l.members[0].data + 3);
}

TEST(Build, ExtendedHeadersSitBetweenHeaderCrcAndData) {
    Header plain;
    plain.name = "X.BIN";
    plain.data = "DATA";
    Layout pl;
    const std::string pf = build(one_member(plain), &pl);

    // One extended header of n bytes: data starts n + 8 bytes after the header CRC's last byte.
    for (std::size_t n : {std::size_t{1}, std::size_t{5}, std::size_t{65535}}) {
        // Each pass copies the plain member and adds one extended header of n bytes, so only the
        // chain differs from pf.
        Header m = plain;
        m.extended_headers.push_back({std::string(n, 'e'), std::nullopt});
        Layout l;
        const std::string f = build(one_member(m), &l);
        const std::size_t crc_end = l.members[0].header_crc + 4;
        EXPECT_EQ(long_at(f, l.members[0].header_crc), long_at(pf, pl.members[0].header_crc))
            << "the header CRC does not cover extended headers";
        EXPECT_EQ(word_at(f, crc_end), n);
        EXPECT_EQ(f.substr(crc_end + 2, n), std::string(n, 'e'));
        // With no check value given, an extended header gets the CRC-32 of its own bytes.
        EXPECT_EQ(long_at(f, crc_end + 2 + n), crc32(std::string(n, 'e'))) << "default check value";
        EXPECT_EQ(word_at(f, crc_end + 2 + n + 4), 0);
        // The n + 8 is a 2-byte size word, n bytes, a 4-byte check value and the 2-byte closing
        // zero word; for n = 5 the data starts 13 bytes after the header CRC ends.
        EXPECT_EQ(l.members[0].data, crc_end + n + 8);
        EXPECT_EQ(f.substr(crc_end + n + 8, 4), "DATA");
    }

    // Two extended headers of 3 and 4464 bytes, the second with its own check value.
    Header m = plain;
    m.extended_headers.push_back({"abc", std::nullopt});
    m.extended_headers.push_back({std::string(4464, 'z'), 0x01020304});
    Layout l;
    const std::string f = build(one_member(m), &l);
    const std::size_t e1 = l.members[0].header_crc + 4;
    // The second extended header starts 2 + 3 + 4 = 9 bytes after the first, with no zero word
    // between them; only the last one in the chain is followed by the closing word.
    const std::size_t e2 = e1 + 2 + 3 + 4;
    EXPECT_EQ(word_at(f, e1), 3);
    EXPECT_EQ(word_at(f, e2), 4464);
    // A given check value is written in place of the computed CRC.
    EXPECT_EQ(long_at(f, e2 + 2 + 4464), 0x01020304u);
    EXPECT_EQ(word_at(f, e2 + 2 + 4464 + 4), 0);
    EXPECT_EQ(l.members[0].data, e2 + 2 + 4464 + 4 + 2);
    EXPECT_EQ(f.substr(l.members[0].data, 4), "DATA");

    // A size of 0 would read as the closing word of the chain, and 65536 does not fit the 16-bit
    // size word, so build throws for both.
    for (std::size_t bad : {std::size_t{0}, std::size_t{65536}}) {
        Header b = plain;
        b.extended_headers.push_back({std::string(bad, 'x'), std::nullopt});
        EXPECT_THROW(build(one_member(b)), std::invalid_argument) << bad;
    }
}

TEST(Build, FixedPartLength) {
    // extended_position sets FLAG_CONTINUED and a 34-byte fixed part; extra fixed bytes lengthen it.
    const struct { std::optional<std::uint32_t> position; std::string extra; std::size_t fixed; } cases[] = {
        {std::nullopt, "", 30},
        {0x01020304, "", 34},
        {std::nullopt, "XYZ", 33},
        {0x01020304, "XYZ", 37},
    };
    for (const auto& c : cases) {
        Header m;
        m.name = "PART.BIN";
        // The 4 position bytes go at offsets 30 to 33 and the extra fixed bytes after them, so
        // with both set the fixed part is 37 bytes and the name starts at 37.
        m.extended_position = c.position;
        m.extra_fixed = c.extra;
        Layout l;
        const std::string f = build(one_member(m), &l);
        const std::string basic = frame_basic(f, l.members[0]);
        EXPECT_EQ(byte_at(basic, 0), c.fixed);
        EXPECT_EQ(byte_at(basic, 4), c.position ? 0x08 : 0x00);
        // "PART.BIN" with its NUL takes 9 bytes, and the empty comment's NUL takes 1.
        EXPECT_EQ(basic.size(), c.fixed + 9 + 1);
        EXPECT_EQ(basic.substr(c.fixed), std::string("PART.BIN\0\0", 10));
        if (c.position) {
            EXPECT_EQ(basic.substr(30, 4), "\x04\x03\x02\x01");
        }
        // The extra bytes are always the last bytes of the fixed part, directly before the name.
        EXPECT_EQ(basic.substr(c.fixed - c.extra.size(), c.extra.size()), c.extra);
    }

    // The flag alone, without a position, keeps the 30-byte fixed part.
    Header m;
    m.name = "N";
    m.flags = FLAG_CONTINUED;
    // basic_header returns only the basic header bytes, without the frame's id, size word, CRC or
    // closing word.
    const std::string basic = basic_header(m);
    EXPECT_EQ(byte_at(basic, 0), 30);
    EXPECT_EQ(byte_at(basic, 4), 0x08);
    EXPECT_EQ(basic.substr(30), std::string("N\0\0", 3));
}

TEST(Build, LeadingTrailingAndEndMarker) {
    Archive a;
    a.leading = std::string(100, 'M');
    a.trailing = "junk";
    a.members.push_back(stored_member("A", "1"));
    Layout l;
    std::string f = build(a, &l);
    // The leading bytes are written before the archive header, so every layout offset moves up by
    // 100.
    EXPECT_EQ(l.archive_header.frame, 100u);
    EXPECT_EQ(f.substr(0, 100), std::string(100, 'M'));
    EXPECT_EQ(f.substr(100, 2), "\x60\xEA");
    // The stored CRC is found through the layout and checked against the basic header found
    // through the size word, so both agree on the 100-byte shift.
    EXPECT_EQ(long_at(f, l.archive_header.header_crc), crc32(frame_basic(f, l.archive_header)));
    // The layout's end_marker is optional and holds an offset only when a marker was written.
    ASSERT_TRUE(l.end_marker);
    EXPECT_EQ(*l.end_marker, l.members[0].data + 1);
    // The trailing bytes are written after the end marker.
    EXPECT_EQ(f.substr(*l.end_marker), std::string("\x60\xEA\x00\x00junk", 8));

    a.end_marker = false;
    a.trailing.clear();
    // Reusing l shows that build refills the layout and clears end_marker when no marker is
    // written.
    f = build(a, &l);
    EXPECT_FALSE(l.end_marker);
    EXPECT_EQ(f.size(), l.members[0].data + 1) << "the file ends with the member's data";
}

TEST(Build, RawHeaderOverrides) {
    Header base;
    base.name = "RAW.BIN";
    const std::string good = basic_header(base);

    {   // first_header_size is written as given; the name still follows the 30 fixed bytes.
        Header m = base;
        // first_header_size goes into byte 0 even though it no longer matches the 30 fixed bytes,
        // and every other byte stays as in the normal header.
        m.first_header_size = 12;
        const std::string basic = basic_header(m);
        EXPECT_EQ(byte_at(basic, 0), 12);
        EXPECT_EQ(basic.substr(1), good.substr(1));
    }
    {   // basic_header_size: only the word differs; bytes and CRC are those of the real header.
        Header m = base;
        m.basic_header_size = 2601;
        // header_frame returns a single frame: the id, the size word, the basic header, its CRC
        // and the closing zero word.
        const std::string f = header_frame(m);
        EXPECT_EQ(word_at(f, 2), 2601);
        EXPECT_EQ(f.substr(B, good.size()), good);
        EXPECT_EQ(long_at(f, B + good.size()), crc32(good));
        EXPECT_EQ(f.size(), B + good.size() + 4 + 2);
    }
    {   Header m = base;
        // header_crc is written in place of the computed header CRC.
        m.header_crc = 0x11223344;
        const std::string f = header_frame(m);
        EXPECT_EQ(long_at(f, B + good.size()), 0x11223344u);
    }
    {   // A whole raw basic header: its size and CRC follow it.
        Header m = base;
        // raw_basic_header replaces the whole basic header. The frame becomes the id, size word 3,
        // the three bytes, their CRC at offset 7 and the closing zero word.
        m.raw_basic_header = std::string("\x05\x01\x02", 3);
        const std::string f = header_frame(m);
        // The four CRC bytes are copied from f itself here; the next line checks their value.
        EXPECT_EQ(f, std::string("\x60\xEA\x03\x00\x05\x01\x02", 7) + f.substr(7, 4) + std::string(2, '\0'));
        EXPECT_EQ(long_at(f, 7), crc32(std::string("\x05\x01\x02", 3)));
    }
}

TEST(Damage, ChangesOnlyTheNamedBytes) {
    Archive a;
    a.members.push_back(stored_member("A", "aaaa"));
    a.members.push_back(stored_member("B", "bbbb"));
    Layout l;
    const std::string clean = build(a, &l);

    // Lists each offset where a damaged copy differs from the clean build; it is used only on
    // copies no longer than clean.
    const auto differing = [&](const std::string& d) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < d.size(); ++i)
            if (d[i] != clean[i]) at.push_back(i);
        return at;
    };

    std::string d = clean;
    // Flipping bit 0x01 turns 'b' (0x62) into 'c' (0x63) at offset 2 of member B's data.
    flip_byte(d, l.members[1].data + 2, 0x01);
    EXPECT_EQ(differing(d), std::vector<std::size_t>{l.members[1].data + 2});
    EXPECT_EQ(d[l.members[1].data + 2], 'c');
    flip_byte(d, l.members[1].data + 2, 0x01);
    EXPECT_EQ(d, clean) << "flipping twice restores";

    // Byte 0 is the first header id byte, 0x60, and flipping all of its bits gives 0x9F.
    flip_byte(d, 0);
    EXPECT_EQ(byte_at(d, 0), 0x9F) << "default mask flips every bit";

    d = clean;
    // frame + B + 5 is the method byte, the same offset as the frame + 9 used in the check.
    set_byte(d, l.members[0].frame + B + 5, 9);
    EXPECT_EQ(differing(d), std::vector<std::size_t>{l.members[0].frame + B + 5});
    EXPECT_EQ(byte_at(d, l.members[0].frame + 9), 9);

    d = clean;
    // Only the first byte of member 1's header CRC changes, which is enough to make the stored CRC
    // wrong. Member 0's CRC stays correct.
    damage_member_header_crc(d, l, 1);
    EXPECT_EQ(differing(d), std::vector<std::size_t>{l.members[1].header_crc});
    EXPECT_NE(long_at(d, l.members[1].header_crc), crc32(frame_basic(d, l.members[1])));
    EXPECT_EQ(long_at(d, l.members[0].header_crc), crc32(frame_basic(d, l.members[0])));

    d = clean;
    // truncate_to keeps the first bytes up to the given offset, here ending one byte into member
    // B's data.
    truncate_to(d, l.members[1].data + 1);
    EXPECT_EQ(d, clean.substr(0, l.members[1].data + 1));

    d = clean;
    // Each out-of-range call throws std::out_of_range and leaves d unchanged, so it still equals
    // clean. Index 2 is out of range because the archive has only members 0 and 1.
    EXPECT_THROW(flip_byte(d, d.size()), std::out_of_range);
    EXPECT_THROW(set_byte(d, d.size(), 0), std::out_of_range);
    EXPECT_THROW(truncate_to(d, d.size() + 1), std::out_of_range);
    EXPECT_THROW(damage_member_header_crc(d, l, 2), std::out_of_range);
    EXPECT_EQ(d, clean);
}

TEST(Volumes, MemberSplitOverThreeVolumes) {
    Header big;
    big.name = "DIR\\BIG.BIN";
    big.data = pattern_bytes(2500);
    big.timestamp = 0x2A2B2C2D;
    // The part sizes must add up to the data length, and each part becomes its own member header.
    const std::vector<Header> parts = split_member(big, {1000, 1000, 500});
    ASSERT_EQ(parts.size(), 3u);

    // FIRST and LAST are plain members that share the first and last volumes with the split
    // member.
    std::vector<Archive> v(3);
    v[0].members = {stored_member("FIRST", "1"), parts[0]};
    v[1].members = {parts[1]};
    v[2].members = {parts[2], stored_member("LAST", "2")};
    std::vector<Layout> l;
    // Passing true sets the next-volume flag on every archive header except the last.
    const std::vector<std::string> files = build_volumes(v, true, &l);
    ASSERT_EQ(files.size(), 3u);
    ASSERT_EQ(l.size(), 3u);

    // Bit 0x04 means the member goes on in the next volume, and bit 0x08 means it continues from
    // the previous one. A continued part stores its start offset in the data at basic offset 30,
    // which makes its fixed part 34 bytes.
    const struct { std::size_t volume, member; std::uint8_t flags; std::size_t fixed, offset, size; } expect[] = {
        {0, 1, 0x04, 30, 0, 1000},
        {1, 0, 0x04 | 0x08, 34, 1000, 1000},
        {2, 0, 0x08, 34, 2000, 500},
    };
    for (const auto& e : expect) {
        const std::string& f = files[e.volume];
        const FrameLayout& fl = l[e.volume].members[e.member];
        const std::string basic = frame_basic(f, fl);
        SCOPED_TRACE("volume " + std::to_string(e.volume));
        EXPECT_EQ(byte_at(basic, 4), e.flags);
        EXPECT_EQ(byte_at(basic, 0), e.fixed);
        if (e.flags & 0x08) {
            EXPECT_EQ(long_at(basic, 30), e.offset);
        }
        const std::string part = big.data.substr(e.offset, e.size);
        // Both sizes of a part equal its own length, and its CRC is that of its own slice, for
        // example bytes 2000 to 2499 for the last part.
        EXPECT_EQ(long_at(basic, 12), e.size);
        EXPECT_EQ(long_at(basic, 16), e.size);
        EXPECT_EQ(long_at(basic, 20), crc32(part));
        // The timestamp and the name are copied into every part, and the entry name position is 4,
        // just past the DIR directory.
        EXPECT_EQ(long_at(basic, 8), 0x2A2B2C2Du);
        EXPECT_EQ(word_at(basic, 24), 4);
        EXPECT_EQ(basic.substr(e.fixed, 12), std::string("DIR\\BIG.BIN\0", 12));
        EXPECT_EQ(f.substr(fl.data, e.size), part);
    }
    // Every archive header but the last says that another volume follows.
    EXPECT_EQ(byte_at(files[0], B + 4), 0x04);
    EXPECT_EQ(byte_at(files[1], B + 4), 0x04);
    EXPECT_EQ(byte_at(files[2], B + 4), 0x00);
    // Each volume ends with its own end marker.
    for (const std::string& f : files) EXPECT_EQ(f.substr(f.size() - 4), std::string("\x60\xEA\x00\x00", 4));

    const std::vector<std::string> unmarked = build_volumes(v, false);
    for (const std::string& f : unmarked) EXPECT_EQ(byte_at(f, B + 4), 0x00);

    // 1000 + 1000 falls 500 short of the 2500 data bytes, and an empty list covers nothing, so
    // both calls throw.
    EXPECT_THROW(split_member(big, {1000, 1000}), std::invalid_argument);
    EXPECT_THROW(split_member(big, {}), std::invalid_argument);
}

TEST(Volumes, SplitKeepsAGivenStartPosition) {
    Header m;
    m.name = "C";
    m.data = "abcdef";
    m.extended_position = 100;
    m.file_crc = 1;  // dropped: each part gets the CRC of its own data
    const std::vector<Header> parts = split_member(m, {2, 4});
    // A given extended_position becomes the first part's start, and each later part adds the sizes
    // before it: 100 + 2 = 102.
    EXPECT_EQ(parts[0].extended_position, 100u);
    EXPECT_EQ(parts[1].extended_position, 102u);
    // Offset 20 is the file CRC. The given file_crc of 1 is replaced by the CRC of the part's own
    // bytes, "cdef".
    EXPECT_EQ(long_at(basic_header(parts[1]), 20), crc32("cdef"));
}

TEST(Volumes, Names) {
    // The names count on from the first. A lettered extension keeps its letter and counts in two
    // digits, a numeric one counts in three, and both wrap to zero after their highest value (O99
    // to O00, 999 to 000). A name with no extension yields bare digits after it.
    const struct { std::string first; std::vector<std::string> names; } cases[] = {
        {"ARC.OKU", {"ARC.OKU", "ARC.O01", "ARC.O02"}},
        {"ARC.001", {"ARC.001", "ARC.002", "ARC.003"}},
        {"ARC.O98", {"ARC.O98", "ARC.O99", "ARC.O00", "ARC.O01"}},
        {"ARC.998", {"ARC.998", "ARC.999", "ARC.000"}},
        {"out/x.oku", {"out/x.oku", "out/x.o01"}},
        {"A", {"A", "01", "02"}},
    };
    for (const auto& c : cases) EXPECT_EQ(volume_names(c.first, c.names.size()), c.names) << c.first;
    // A count of 0 gives no names, not even the first one.
    EXPECT_TRUE(volume_names("ARC.OKU", 0).empty());
}

TEST(PatternBytes, DeterministicWithoutShortPeriod) {
    const std::string p = pattern_bytes(70000);
    // pattern_bytes is deterministic, and a shorter call is a prefix of a longer one.
    EXPECT_EQ(p, pattern_bytes(70000));
    EXPECT_EQ(pattern_bytes(10), p.substr(0, 10));
    // Comparing the first 1000 bytes with the 1000 starting period bytes later shows that the
    // sequence does not repeat with period 1, 2, 256 or 4096.
    for (std::size_t period : {1u, 2u, 256u, 4096u})
        EXPECT_NE(p.substr(0, 1000), p.substr(period, 1000)) << period;
}

}  // namespace
}  // namespace okutest
