// The header scanner and reader on writer-made archives: where headers are found, what is read
// from them, and every kind of damage.
#include <gtest/gtest.h>

#include "archive/header_io.hpp"
#include "format/records.hpp"
#include "support/case_names.hpp"
#include "support/inprocess.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

// A Run with an archive file open as its archive stream.
struct Reader {
    // c must be declared before run, since run is bound to the Run that c owns when the members
    // are initialised.
    CapturedRun c;
    oku::Run& run = *c.run;

    explicit Reader(const std::string& bytes) {
        write_file(c.dir.file("a.oku"), bytes);
        // EXPECT rather than ASSERT, because a constructor cannot return early from the test.
        EXPECT_TRUE(oku::platform::open_host_file(run.reading.stream, c.dir.file("a.oku"), "rb"));
    }
    // Returns the offset of the header found or -1. When a header is found, the stream is left at
    // that offset, as the first scan test checks.
    int64_t scan(bool search_all = false) { return oku::scan_for_header(run, search_all, run.reading.stream); }
    // "A.OKU" is the name used in messages, as WrongHeaderId shows.
    bool read(bool archive_header) { return oku::read_header_block(run, archive_header, run.reading.stream, "A.OKU"); }
    int64_t pos() { return oku::platform::tell_file(run.reading.stream); }
    // Runs f and returns the exit code it ended the run with (-1: it did not).
    int fails(const std::function<void()>& f) { return c.ends_with(f); }
    std::string message() { return c.out(); }
};

std::string archive_of(std::vector<Header> members, std::string leading = "", Layout* layout = nullptr) {
    Archive a;
    a.leading = std::move(leading);
    a.members = std::move(members);
    return build(a, layout);
}

TEST(Scan, FindsTheArchiveHeaderAfterLeadingBytes) {
    {
        Reader r(archive_of({stored_member("A", "x")}));
        EXPECT_EQ(r.scan(), 0);
        EXPECT_EQ(r.pos(), 0);
    }
    {
        Reader r(archive_of({stored_member("A", "x")}, std::string(1234, 'M')));
        // After the scan, the stream is left at the archive header, not past it.
        EXPECT_EQ(r.scan(), 1234);
        EXPECT_EQ(r.pos(), 1234);
    }
    {
        // 60 60 EA: the candidate starts at the second byte.
        Reader r(archive_of({}, "\x60"));
        EXPECT_EQ(r.scan(), 1);
    }
}

TEST(Scan, PassesOverFalseCandidates) {
    // A pair with a size above 2600, then one whose CRC does not match, then the archive.
    std::string lead = std::string("\x60\xEA\x29\x0A", 4) + "junk";
    lead += std::string("\x60\xEA\x04\x00", 4) + "abcd" + "\x01\x02\x03\x04" + "more junk";
    Reader r(archive_of({stored_member("A", "x")}, lead));
    EXPECT_EQ(r.scan(), static_cast<int64_t>(lead.size()));
    EXPECT_EQ(r.read(true), true);
    EXPECT_EQ(r.run.reading.archive_header.name, "TEST.OKU");
}

TEST(Scan, FirstHeaderMustStartBelow25000) {
    {
        // 24999 leading bytes are the most the first-header search accepts; at 25000 it gives -1.
        Reader r(archive_of({}, std::string(24999, '\0')));
        EXPECT_EQ(r.scan(), 24999);
    }
    {
        Reader r(archive_of({}, std::string(25000, '\0')));
        EXPECT_EQ(r.scan(), -1);
        // The failed scan moved the stream, so it is rewound before searching the whole file.
        oku::platform::seek_file(r.run.reading.stream, 0);
        EXPECT_EQ(r.scan(true), 25000);  // a search of the whole file finds it
    }
}

TEST(Scan, CandidateRunningPastTheEndIsAnUnexpectedEnd) {
    // The length is given explicitly because the text contains a zero byte. The candidate needs
    // more bytes than the file has, which ends the run with code 2.
    Reader r(std::string("some text\x60\xEA\x10\x00" "abc", 16));
    EXPECT_EQ(r.fails([&] { r.scan(); }), 2);
    EXPECT_EQ(r.message(), "\nCan't read file or unexpected end of file\n");
}

TEST(Scan, EndMarkerIsTakenWithoutACrcWhenSearchingEverything) {
    // The end marker as the last four bytes of the file.
    Reader r(std::string("garbage") + std::string(END_MARKER));
    // "garbage" is 7 bytes long, so the marker is found at offset 7 even with no bytes after it.
    EXPECT_EQ(r.scan(true), 7);
    // The first-header search still asks for the four bytes of its CRC.
    Reader s(std::string(END_MARKER) + std::string(4, '\0'));
    // The marker is found at 0, but reading it as an archive header fails.
    EXPECT_EQ(s.scan(), 0);
    EXPECT_EQ(s.read(true), false);
}

TEST(Read, DecodesEveryFixedField) {
    Header m = stored_member("DIR\\SUB\\FILE.TXT", "hello");
    m.comment = "a comment";
    m.archiver_version = 7;
    m.min_version = 2;
    m.host_os = HOST_MSDOS;
    m.method = 3;
    m.file_type = TYPE_TEXT;
    m.password_modifier = 0x5A;
    m.timestamp = dos_timestamp(1999, 12, 31, 23, 59, 58);
    m.original_size = 12345;
    m.file_access_mode = 0x21;
    m.host_data = 0xBEEF;
    m.backup = true;
    m.garbled = true;
    Layout layout;
    Reader r(archive_of({m}, "", &layout));
    ASSERT_EQ(r.read(true), true);
    ASSERT_EQ(r.read(false), true);
    const oku::HeaderRecord& h = r.run.header;
    // 30 is the length of the fixed part when no continuation position is present.
    EXPECT_EQ(h.first_header_size, 30);
    EXPECT_EQ(h.archiver_version, 7);
    EXPECT_EQ(h.min_version, 2);
    EXPECT_EQ(h.method, 3);
    EXPECT_EQ(h.file_type, oku::TYPE_TEXT);
    EXPECT_EQ(h.password_modifier, 0x5A);
    EXPECT_EQ(h.timestamp, dos_timestamp(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(h.compressed_size, 5u);
    EXPECT_EQ(h.original_size, 12345u);
    EXPECT_EQ(h.file_crc, crc32("hello"));
    // 8 is the length of "DIR\SUB\", where the name part begins.
    EXPECT_EQ(h.entry_name_position, 8);
    EXPECT_EQ(h.file_access_mode, 0x21);
    EXPECT_EQ(h.host_data, 0xBEEF);
    EXPECT_EQ(h.flags, oku::FLAG_BACKUP | oku::FLAG_GARBLED);
    EXPECT_TRUE(h.is_garbled);
    EXPECT_FALSE(h.is_continued);
    EXPECT_EQ(h.extended_position, 0u);
    EXPECT_EQ(h.name, "DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(h.comment, "a comment");
    EXPECT_EQ(h.header_crc, crc32(basic_header(m)));
    // A stored member's data is the 5 bytes of "hello", still unread; the stream is left at the
    // start of that data.
    EXPECT_EQ(r.run.reading.input.remaining, 5u);
    EXPECT_EQ(r.pos(), static_cast<int64_t>(layout.members[0].data));
}

TEST(Read, ExtendedHeadersArePassedOver) {
    Header m = stored_member("A.TXT", "data");
    m.extended_headers = {{std::string(3, 'e'), std::nullopt}, {std::string(4464, 'f'), 0xDEADBEEF}};
    Header after = stored_member("B.TXT", "more");
    Layout layout;
    Reader r(archive_of({m, after}, "", &layout));
    ASSERT_EQ(r.fails([&] {
        r.read(true);
        r.read(false);
    }), -1) << r.message();
    EXPECT_EQ(r.pos(), static_cast<int64_t>(layout.members[0].data));
    // The arithmetic checks the layout: 4 bytes of header CRC, then each extended header as a
    // 2-byte size, its bytes and 4 bytes (2+3+4, then 2+4464+4), then 2 closing bytes.
    EXPECT_EQ(layout.members[0].data, layout.members[0].header_crc + 4 + 2 + 3 + 4 + 2 + 4464 + 4 + 2);
    // The data must be skipped before the next header can be read; after the last member, read
    // returns false.
    oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    ASSERT_EQ(r.read(false), true);
    EXPECT_EQ(r.run.header.name, "B.TXT");
    oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    EXPECT_EQ(r.read(false), false);
}

TEST(Read, ContinuedMembersCarryTheirPosition) {
    Header part = stored_member("BIG.DAT", "tail");
    part.extended_position = 70000;
    Header plain = stored_member("P.DAT", "");
    plain.extra_fixed = "\x01\x02\x03\x04";  // bytes 30 to 33 are no position without the flag
    Reader r(archive_of({part, plain}));
    r.read(true);
    ASSERT_EQ(r.read(false), true);
    EXPECT_TRUE(r.run.header.is_continued);
    // A continuation position adds 4 bytes to the fixed part, giving 34.
    EXPECT_EQ(r.run.header.first_header_size, 34);
    EXPECT_EQ(r.run.header.extended_position, 70000u);
    oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    ASSERT_EQ(r.read(false), true);
    EXPECT_FALSE(r.run.header.is_continued);
    EXPECT_EQ(r.run.header.extended_position, 0u);
    EXPECT_EQ(r.run.header.name, "P.DAT");
}

TEST(Read, NamesAndComments) {
    Header slash = stored_member("DIR/SUB/FILE.TXT", "");
    slash.slash_path = true;
    Header kept = stored_member("DIR/FILE.TXT", "");
    Header unix_name = stored_member("caf\xE9.txt", "");
    unix_name.host_os = HOST_UNIX;
    unix_name.comment = "\xE9t\xE9";
    Header dos_name = stored_member("CAF\x90.TXT", "");
    Header long_name = stored_member(std::string(600, 'N'), "");
    long_name.entry_name_position = 550;
    long_name.comment = std::string(1900, 'c');
    Reader r(archive_of({slash, kept, unix_name, dos_name, long_name}));
    r.read(true);
    const oku::HeaderRecord& h = r.run.header;
    r.read(false);
    // With slash_path set, '/' is read as '\', and the name part starts after "DIR\SUB\" at 8.
    EXPECT_EQ(h.name, "DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(h.entry_name_position, 8);
    r.read(false);
    EXPECT_EQ(h.name, "DIR/FILE.TXT");  // without the flag a slash is a character
    r.read(false);
    // 0xE9 masked to 7 bits is 0x69, 'i'; raw_comment keeps the original bytes.
    EXPECT_EQ(h.name, "cafi.txt");      // other hosts: 7 bits
    EXPECT_EQ(h.comment, "iti");
    EXPECT_EQ(h.raw_comment, "\xE9t\xE9");
    r.read(false);
    EXPECT_EQ(h.name, "CAF\x90.TXT");   // MS-DOS names keep their bytes
    r.read(false);
    // A 600-byte name is cut to 511, and its name position of 550 is lowered to 511.
    EXPECT_EQ(h.name, std::string(511, 'N'));
    EXPECT_EQ(h.entry_name_position, 511);  // never beyond the name that was kept
    EXPECT_EQ(h.comment.size(), 1900u);
}

TEST(Read, LongestCommentIsCut) {
    Header m = stored_member("A", "");
    m.comment = std::string(2500, 'c');
    Reader r(archive_of({m}));
    r.read(true);
    r.read(false);
    // The comment is cut to 2047 bytes, while raw_comment keeps all 2500.
    EXPECT_EQ(r.run.header.comment.size(), 2047u);
    EXPECT_EQ(r.run.header.raw_comment.size(), 2500u);
}

TEST(Read, ArchiveStateGathersTimestampsAndHeaderChecks) {
    Header old_member = stored_member("OLD", "1");
    old_member.timestamp = dos_timestamp(1990, 1, 1, 0, 0, 0);
    Header new_member = stored_member("NEW", "22");
    new_member.timestamp = dos_timestamp(2030, 1, 1, 0, 0, 0);  // compared unsigned
    Archive a;
    a.header.timestamp = dos_timestamp(2100, 1, 1, 0, 0, 0);     // the archive's own date does not count
    a.header.next_volume = true;
    a.header.file_crc = 0x12345678;
    a.header.compressed_size = 999;
    a.members = {old_member, new_member};
    Reader r(build(a));
    r.read(true);
    // The archive header's file CRC and compressed size are read back as the expected XOR and
    // length, and it carries no data of its own.
    EXPECT_TRUE(r.run.reading.state.archive_continues);
    EXPECT_EQ(r.run.reading.state.expected_header_xor, 0x12345678u);
    EXPECT_EQ(r.run.reading.state.expected_length, 999u);
    EXPECT_EQ(r.run.reading.input.remaining, 0u);
    uint32_t expected_xor = 0;
    for (const Header& m : a.members) {
        ASSERT_EQ(r.read(false), true);
        oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
        // Each member adds the CRC of its basic header XORed with the CRC of its data.
        expected_xor ^= crc32(basic_header(m)) ^ crc32(m.data);
    }
    EXPECT_EQ(r.run.reading.state.header_xor, expected_xor);
    // The newest date is the 2030 member's, even though the archive header's own date is later.
    EXPECT_EQ(r.run.reading.state.newest_timestamp, dos_timestamp(2030, 1, 1, 0, 0, 0));
}

TEST(Read, LargestBasicHeaderIsAccepted) {
    Header m = stored_member("A", "");
    // 30 fixed bytes plus "A" plus two zero bytes make 33, so the basic header is exactly 2600
    // bytes.
    m.comment = std::string(2600 - 33, 'c');  // fixed part, "A", two zeros
    ASSERT_EQ(basic_header(m).size(), 2600u);
    Reader r(archive_of({m}));
    r.read(true);
    EXPECT_EQ(r.read(false), true);
}

struct DamageCase {
    const char* what;
    std::function<void(Header&)> damage;
    int code;
    const char* message;
};

class ReadDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ReadDamage, EndsTheRun) {
    Header good = stored_member("GOOD", "good");
    Header bad = stored_member("BAD", "bad");
    GetParam().damage(bad);
    // The good member is read and its data skipped, so the damage is met at the second header
    // read.
    Reader r(archive_of({good, bad}));
    r.read(true);
    r.read(false);
    oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    EXPECT_EQ(r.fails([&] { r.read(false); }), GetParam().code) << GetParam().what;
    EXPECT_EQ(r.message(), std::string("\n") + GetParam().message + "\n") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, ReadDamage, testing::ValuesIn(std::vector<DamageCase>{
    {"header CRC", [](Header& h) { h.header_crc = 0; }, 3, "Header CRC error!"},
    {"size 2601", [](Header& h) { h.comment = std::string(2601 - 35, 'c'); }, 2, "Bad header"},
    {"fixed part too short", [](Header& h) { h.first_header_size = 29; }, 2, "Bad header"},
    {"fixed part too short to continue", [](Header& h) { h.extended_position = 5; h.first_header_size = 33; }, 2, "Bad header"},
    {"fixed part beyond the header", [](Header& h) { h.first_header_size = 200; }, 2, "Bad header"},
    {"name without end", [](Header& h) { h.name_terminator = false; h.comment_terminator = false; }, 2, "Bad header"},
    {"comment without end", [](Header& h) { h.comment = "text"; h.comment_terminator = false; }, 2, "Bad header"},
    {"basic header shorter than the fixed fields", [](Header& h) { h.raw_basic_header = std::string(20, '\x1e'); }, 2, "Bad header"},
    {"size far above the largest", [](Header& h) { h.basic_header_size = 60000; }, 2, "Bad header"},
}), named_by<DamageCase>([](const DamageCase& c) { return c.what; }));

TEST(ReadDamage, WrongHeaderId) {
    std::string bytes = archive_of({stored_member("A", "a")});
    // Replacing the last four bytes makes the end-of-archive header unreadable, which is "Bad
    // header". Two bytes put in front make the archive header fail at offset 0, with the
    // not-an-archive message instead.
    Reader entry(bytes.substr(0, bytes.size() - 4) + "XXXX");
    entry.read(true);
    entry.read(false);
    oku::platform::skip_bytes(entry.run.reading.stream, entry.run.reading.input.remaining);
    EXPECT_EQ(entry.fails([&] { entry.read(false); }), 2);
    EXPECT_EQ(entry.message(), "\nBad header\n");

    Reader archive("XX" + bytes);
    EXPECT_EQ(archive.fails([&] { archive.read(true); }), 2);
    EXPECT_EQ(archive.message(), "\nA.OKU is not an OKU archive\n");
}

TEST(ReadDamage, EndOfFileInsideAHeader) {
    Layout layout;
    std::string bytes = archive_of({stored_member("A", "a"), stored_member("B", "b")}, "", &layout);
    // The file is cut 1, 3 and 20 bytes into the second frame, inside its header CRC, and one byte
    // before its data. Every cut must give the unexpected-end message with code 2.
    for (std::size_t cut : {layout.members[1].frame + 1, layout.members[1].frame + 3, layout.members[1].frame + 20,
                            layout.members[1].header_crc + 2, layout.members[1].data - 1}) {
        Reader r(bytes.substr(0, cut));
        r.read(true);
        r.read(false);
        oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
        EXPECT_EQ(r.fails([&] { r.read(false); }), 2) << cut;
        EXPECT_EQ(r.message(), "\nCan't read file or unexpected end of file\n") << cut;
    }
}

TEST(ReadDamage, DataSizeBeyondTheFileNeverRevisitsAHeader) {
    Header huge = stored_member("HUGE", "tiny");
    // The size is taken as unsigned, so the skip goes forward past the end of the file rather than
    // back into a header.
    huge.compressed_size = 0xFFFFFFF0u;  // unsigned: a skip forward, past the end
    Reader r(archive_of({huge}));
    r.read(true);
    r.read(false);
    EXPECT_EQ(r.run.reading.input.remaining, 0xFFFFFFF0u);
    oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    EXPECT_EQ(r.fails([&] { r.read(false); }), 2);
    r.run.settings.recovery_mode = 1;  // the search from beyond the end finds nothing either
    EXPECT_EQ(r.fails([&] { r.read(false); }), 2);
}

TEST(Recovery, SearchesEveryHeaderAndAcceptsTheEndMarker) {
    Layout layout;
    std::string bytes = archive_of({stored_member("ONE", "1"), stored_member("TWO", "2"), stored_member("THREE", "3")},
                                   "", &layout);
    // Flipping a byte in TWO's header makes its check fail; recovery mode skips it and still finds
    // THREE and then the end marker.
    flip_byte(bytes, layout.members[1].frame + 6);  // TWO's header no longer proves itself
    Reader r(bytes);
    r.run.settings.recovery_mode = 1;
    std::vector<std::string> names;
    ASSERT_EQ(r.read(true), true);
    while (r.read(false) == 1) {
        names.push_back(r.run.header.name);
        oku::platform::skip_bytes(r.run.reading.stream, r.run.reading.input.remaining);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ONE", "THREE"}));
}

}  // namespace
}  // namespace okutest
