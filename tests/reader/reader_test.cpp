// The reader alone, on writer-made archives: the status of every header and the verdict of every
// member for good archives and each kind of damage, two members decoded at once, a stop request
// and the progress reports.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reader/reader.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace okutest {
namespace {

namespace rd = oku::reader;

// A file in a directory of its own, removed with it.
struct TempFile {
    // mkdtemp makes the directory under the system temporary directory; the destructor's
    // remove_all of it takes the archive file along.
    std::filesystem::path dir;
    std::string path;

    // mkdtemp rewrites the trailing XXXXXX of the pattern in place, so it is given the string's
    // writable buffer rather than a copy. The temporary ofstream is closed at the end of its
    // statement, so every byte is on disk before a reader opens the path.
    explicit TempFile(const std::string& bytes) {
        std::string pattern = (std::filesystem::temp_directory_path() / "oku-reader-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        path = (dir / "a.oku").string();
        std::ofstream(path, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove_all(dir); }
};

// Looks names up by the enumerator's underlying value, so each array must list the names in the
// enumerators' declared order, or the traces compared below read wrong.
const char* name_of(rd::OpenStatus s) {
    static const char* const names[] = {"Opened", "CannotOpen", "NotAnArchive", "HeaderCrcError",
                                        "BadHeader", "UnexpectedEnd", "NoArchiveHeader"};
    return names[static_cast<int>(s)];
}

const char* name_of(rd::NextStatus s) {
    static const char* const names[] = {"Member", "End", "NotFound", "HeaderCrcError", "BadHeader", "UnexpectedEnd",
                                        "Finished"};
    return names[static_cast<int>(s)];
}

const char* name_of(rd::Verdict v) {
    static const char* const names[] = {"Ok",      "CrcError",      "BadData",     "DataRanOut", "UnexpectedEnd",
                                        "Stopped", "NeedsPassword", "Unsupported", "OutOfMemory", "NotOpen"};
    return names[static_cast<int>(v)];
}

// Opens the archive and reads it through: the open status, then each header's status with the
// member's name and verdict, e.g. "Opened A:Ok B:CrcError End".
std::string walk(const std::string& bytes, const rd::OpenOptions& options = {}, const std::string& password = "") {
    TempFile file(bytes);
    rd::Archive archive;
    // The trace starts with the open status; after a failed open the loop's first next already
    // answers Finished (as the ClosedArchive test expects), so the trace is that status alone,
    // e.g. "NotAnArchive".
    std::string trace = name_of(archive.open(file.path, options));
    rd::Member m;
    // Only Finished ends the walk; End, NotFound and every header error are appended without a
    // member name and next is asked again, so a trace shows what the reader reports after damage.
    for (rd::NextStatus s = archive.next(m); s != rd::NextStatus::Finished; s = archive.next(m)) {
        if (s != rd::NextStatus::Member) {
            trace += std::string(" ") + name_of(s);
            continue;
        }
        // Each member is decoded into a fresh buffer with the walk's password; only its verdict
        // goes into the trace and the bytes are dropped.
        std::vector<uint8_t> out;
        rd::DecodeOptions o;
        o.password = password;
        trace += " " + m.name + ":" + name_of(archive.read_member(m, out, o).verdict);
    }
    return trace;
}

// leading becomes the bytes before the archive header; the cases use it as a stub, which the
// reader finds after 24000 bytes but not after 25000.
Archive archive_of(std::vector<Header> members, std::string leading = "") {
    Archive a;
    a.leading = std::move(leading);
    a.members = std::move(members);
    return a;
}

// 70000 bytes, enough that the stop test sees the first block end before the whole text, and that
// a cut 40000 bytes into a stored copy falls inside its data.
const std::string TEXT = pattern_bytes(70000);

// The member with bytes after its data that its sizes do not count.
Header garbage_after(Header member) {
    // Sizes and CRC are set to the data before the seven garbage bytes are appended, so the member
    // itself checks Ok while the bytes where the next header should start do not.
    member.compressed_size = static_cast<uint32_t>(member.data.size());
    member.original_size = static_cast<uint32_t>(member.data.size());
    member.file_crc = crc32(member.data);
    member.data += "garbage";
    return member;
}

// One archive and the walk trace it must give; bytes builds the archive when the test runs, search
// sets search_past_damage and password is handed to every decode.
struct Case {
    const char* name;
    std::function<std::string()> bytes;
    bool search = false;
    const char* password = "";
    const char* expected;
};

const Case CASES[] = {
    {"EachMethod",
     [] {
         // The same text packed with methods 0 to 4, one member each, so every decoder is run
         // once.
         return build(archive_of({packed_member("M0", TEXT, 0), packed_member("M1", TEXT, 1), packed_member("M2", TEXT, 2),
                                  packed_member("M3", TEXT, 3), packed_member("M4", TEXT, 4)}));
     },
     false, "", "Opened M0:Ok M1:Ok M2:Ok M3:Ok M4:Ok End"},
    {"StubBeforeTheHeader", [] { return build(archive_of({stored_member("A", "x")}, std::string(24000, 'M'))); },
     false, "", "Opened A:Ok End"},
    {"HeaderBeyondTheWindow", [] { return build(archive_of({}, std::string(25000, 'M'))); }, false, "",
     "NotAnArchive"},
    {"NoArchive", [] { return std::string(100, 'x'); }, false, "", "NotAnArchive"},
    {"EndMarkerOnly", [] { return std::string(END_MARKER); }, false, "", "UnexpectedEnd"},
    {"EndMarkerFirst", [] { return std::string(END_MARKER) + std::string(4, '\0'); }, false, "", "NoArchiveHeader"},
    {"MemberHeaderCrc",
     [] {
         // build fills the layout with where each part landed, so the damage can be aimed at
         // member 1 only: A still reads Ok and B's header reports its CRC error.
         Layout layout;
         std::string bytes = build(archive_of({stored_member("A", "x"), stored_member("B", "y")}), &layout);
         damage_member_header_crc(bytes, layout, 1);
         return bytes;
     },
     false, "", "Opened A:Ok HeaderCrcError"},
    {"ArchiveHeaderCrc",
     [] {
         Layout layout;
         Archive a = archive_of({}, "stub");
         a.trailing = "\x01\x02\x03\x04";  // no CRC of nothing after the end marker either
         std::string bytes = build(a, &layout);
         // A bad CRC on the archive header makes the whole file NotAnArchive.
         damage_header_crc(bytes, layout.archive_header);
         return bytes;
     },
     false, "", "NotAnArchive"},
    {"GarbageBetweenMembers",
     [] {
         return build(archive_of({garbage_after(stored_member("A", "x")), stored_member("B", "y")}));
     },
     false, "", "Opened A:Ok BadHeader"},
    {"SearchPastDamage",
     [] {
         return build(archive_of({garbage_after(stored_member("A", "x")), stored_member("B", "y")}));
     },
     true, "", "Opened A:Ok B:Ok End"},
    {"SearchFindsNoEnd",
     [] {
         Archive a = archive_of({stored_member("A", "x")});
         // Without an end marker, the search after A finds nothing more and reports NotFound.
         a.end_marker = false;
         return build(a);
     },
     true, "", "Opened A:Ok NotFound"},
    {"CutInsideAHeader",
     [] {
         Layout layout;
         std::string bytes = build(archive_of({stored_member("A", "x"), stored_member("B", "y")}), &layout);
         // Ten bytes into B's header, so A reads whole and the next header runs out.
         truncate_to(bytes, layout.members[1].frame + 10);
         return bytes;
     },
     false, "", "Opened A:Ok UnexpectedEnd"},
    {"CutInsideStoredData",
     [] {
         Layout layout;
         std::string bytes = build(archive_of({stored_member("A", TEXT)}), &layout);
         // The cut falls inside A's 70000 stored bytes: A's decode ends early, and so does the
         // header read that follows.
         truncate_to(bytes, layout.members[0].data + 40000);
         return bytes;
     },
     false, "", "Opened A:UnexpectedEnd UnexpectedEnd"},
    {"WrongCrc",
     [] {
         Header a = stored_member("A", "xyz");
         // A header CRC that does not match the data makes the verdict CrcError, though every byte
         // was read.
         a.file_crc = 1;
         return build(archive_of({a}));
     },
     false, "", "Opened A:CrcError End"},
    {"BrokenPackedData",
     [] {
         Header a = packed_member("A", TEXT, 1);
         a.data.resize(a.data.size() / 2);  // half the packed bytes, the sizes as before
         a.compressed_size = static_cast<uint32_t>(a.data.size());
         return build(archive_of({a}));
     },
     false, "", "Opened A:DataRanOut End"},
    {"UnknownMethod",
     [] {
         Header a = stored_member("A", "xyz");
         // A method number past the five the first case packs with.
         a.method = 5;
         return build(archive_of({a}));
     },
     false, "", "Opened A:Unsupported End"},
    {"UnsupportedVersionTypeOrFastMethod",
     [] {
         // Three members, each refused for one field: a minimum version, a file type and a
         // fast-method member claimed by an archiver version too old for it.
         Header version = stored_member("V", "xyz");
         version.min_version = 4;
         Header type = stored_member("T", "xyz");
         type.file_type = 7;
         Header fast = packed_member("F", TEXT, 4);
         fast.archiver_version = 1;  // before the fast method existed
         return build(archive_of({version, type, fast}));
     },
     false, "", "Opened V:Unsupported T:Unsupported F:Unsupported End"},
    {"GarbledWithPassword",
     [] { return build(archive_of({packed_member("G", TEXT, 1, {}, "secret", 7), packed_member("S", TEXT, 0, {}, "secret", 7)})); },
     false, "secret", "Opened G:Ok S:Ok End"},
    {"GarbledWithoutPassword", [] { return build(archive_of({packed_member("G", TEXT, 1, {}, "secret", 7)})); },
     false, "", "Opened G:NeedsPassword End"},
    {"GarbledWithAnotherPassword", [] { return build(archive_of({packed_member("G", TEXT, 0, {}, "secret", 7)})); },
     false, "other", "Opened G:CrcError End"},
    {"Directory",
     [] {
         // A directory entry with no data reads as Ok.
         Header d = stored_member("D", "");
         d.file_type = TYPE_DIRECTORY;
         return build(archive_of({d}));
     },
     false, "", "Opened D:Ok End"},
};

class Statuses : public testing::TestWithParam<Case> {};

TEST_P(Statuses, OfEveryHeaderAndMember) {
    const Case& c = GetParam();
    rd::OpenOptions options;
    options.search_past_damage = c.search;
    EXPECT_EQ(walk(c.bytes(), options, c.password), c.expected);
}

// Uses each case's name as the test's name, so a failure names the archive.
std::string case_name(const testing::TestParamInfo<Case>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Archives, Statuses, testing::ValuesIn(CASES), case_name);

TEST(Reader, KeepsTheRecordsOfTheHeaders) {
    Archive a = archive_of({stored_member("DIR\\FILE.TXT", "hello")}, "stub");
    a.header.comment = "the comment";
    a.members[0].file_access_mode = ATTR_READ_ONLY;
    a.members[0].host_os = HOST_UNIX;
    TempFile file(build(a));
    rd::Archive archive;
    ASSERT_EQ(archive.open(file.path), rd::OpenStatus::Opened);
    EXPECT_EQ(archive.archive_header().comment, "the comment");
    EXPECT_EQ(archive.archive_header().type, rd::EntryType::Comment);
    // 4 is the length of the "stub" put before the archive header.
    EXPECT_EQ(archive.archive_header().header_position, 4);
    rd::Member m;
    ASSERT_EQ(archive.next(m), rd::NextStatus::Member);
    EXPECT_EQ(m.name, "DIR\\FILE.TXT");
    // 4 is where "FILE.TXT" starts in "DIR\FILE.TXT", after the directory part and its backslash.
    EXPECT_EQ(m.name_part, 4);
    EXPECT_EQ(m.original_size, 5u);
    EXPECT_EQ(m.crc, crc32("hello"));
    EXPECT_EQ(m.dos_timestamp, DEFAULT_TIMESTAMP);
    EXPECT_EQ(m.attributes, ATTR_READ_ONLY);
    EXPECT_EQ(m.host_os, HOST_UNIX);
    // After the end marker comes End once, then Finished for every further call.
    EXPECT_EQ(archive.next(m), rd::NextStatus::End);
    EXPECT_EQ(archive.next(m), rd::NextStatus::Finished);
}

TEST(Reader, EnvelopeOfASecuredArchive) {
    struct EnvelopeCase {
        const char* name;
        bool flip_member_crc;  // after sealing: the member headers are no longer those sealed
        bool headers_valid;
    };
    for (const EnvelopeCase c : {EnvelopeCase{"sealed", false, true}, EnvelopeCase{"member changed", true, false}}) {
        Archive a = archive_of({stored_member("A", "x"), stored_member("B", "y")});
        // A comment starting with ENVELOPE_MARKER marks the archive as secured; seal then computes
        // the envelope over the members as they stand.
        a.header.comment = std::string(ENVELOPE_MARKER) + "us";
        seal(a);
        if (c.flip_member_crc) {
            a.members[1].data = "z";  // its file_crc follows, and with it the header XOR
        }
        TempFile file(build(a));
        rd::Archive archive;
        ASSERT_EQ(archive.open(file.path), rd::OpenStatus::Opened) << c.name;
        rd::Member m;
        // Before any header is read the envelope is not complete; it is judged only after next has
        // passed every member.
        EXPECT_FALSE(archive.envelope().complete);
        while (archive.next(m) == rd::NextStatus::Member) {
        }
        const rd::Envelope e = archive.envelope();
        // Comment, length and completeness hold in both cases; only headers_valid tells whether
        // the member headers are those sealed.
        EXPECT_TRUE(e.secured && e.comment_valid && e.complete && e.length_valid) << c.name;
        EXPECT_EQ(e.headers_valid, c.headers_valid) << c.name;
    }
}

// Opens an archive of the given members and reads their headers.
struct Opened {
    // Members are destroyed in reverse order, so the archive is closed before TempFile removes its
    // directory.
    TempFile file;
    rd::Archive archive;
    std::vector<rd::Member> members;

    explicit Opened(std::vector<Header> headers) : file(build(archive_of(std::move(headers)))) {
        // EXPECT rather than ASSERT, since a constructor cannot return early; after a failed open
        // members stays empty and the size checks of the tests fail instead.
        EXPECT_EQ(archive.open(file.path), rd::OpenStatus::Opened);
        rd::Member m;
        while (archive.next(m) == rd::NextStatus::Member) members.push_back(m);
    }
};

// Two threads decode different members of one Archive at the same time, three times each; both
// outputs must match exactly. B has a long run of one byte, packed with the fast method.
TEST(Reader, DecodesTwoMembersAtOnce) {
    const std::string first = pattern_bytes(300000);
    const std::string second = std::string(200000, 'z') + pattern_bytes(1000);
    Opened o({packed_member("A", first, 1), packed_member("B", second, 4)});
    ASSERT_EQ(o.members.size(), 2u);
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    rd::DecodeResult ra;
    rd::DecodeResult rb;
    std::thread other([&] {
        for (int i = 0; i < 3; ++i) ra = o.archive.read_member(o.members[0], a);
    });
    for (int i = 0; i < 3; ++i) rb = o.archive.read_member(o.members[1], b);
    other.join();
    EXPECT_EQ(ra.verdict, rd::Verdict::Ok);
    EXPECT_EQ(rb.verdict, rd::Verdict::Ok);
    EXPECT_EQ(std::string(a.begin(), a.end()), first);
    EXPECT_EQ(std::string(b.begin(), b.end()), second);
}

// The sink sets the stop flag during its first block; the decoder must then end with Stopped,
// having handed on only that block and fewer bytes than the text.
TEST(Reader, StopsWhenAsked) {
    Opened o({packed_member("A", TEXT, 0), packed_member("B", TEXT, 2)});
    for (const rd::Member& m : o.members) {
        std::atomic<bool> stop{false};
        rd::DecodeOptions options;
        options.stop = &stop;
        int blocks = 0;
        const rd::DecodeResult r = o.archive.decode(m, [&](const uint8_t*, std::size_t) {
            ++blocks;
            stop = true;
            return true;
        }, options);
        EXPECT_EQ(r.verdict, rd::Verdict::Stopped) << m.name;
        EXPECT_EQ(blocks, 1) << m.name;
        EXPECT_LT(r.bytes, TEXT.size()) << m.name;
    }
    // The sink's own false stops it as well.
    const rd::DecodeResult r = o.archive.decode(o.members[1], [](const uint8_t*, std::size_t) { return false; });
    EXPECT_EQ(r.verdict, rd::Verdict::Stopped);
}

// Each decode reports progress at least twice: 0 first, then counts never going down and never
// past the member's size, always against the full size as total.
TEST(Reader, ReportsProgress) {
    Opened o({packed_member("A", TEXT, 0), packed_member("B", TEXT, 3)});
    for (const rd::Member& m : o.members) {
        std::vector<uint64_t> done;
        rd::DecodeOptions options;
        options.progress = [&](uint64_t count, uint64_t total) {
            EXPECT_EQ(total, TEXT.size());
            done.push_back(count);
        };
        std::vector<uint8_t> bytes;
        EXPECT_EQ(o.archive.read_member(m, bytes, options).verdict, rd::Verdict::Ok) << m.name;
        ASSERT_GE(done.size(), 2u) << m.name;
        EXPECT_EQ(done.front(), 0u) << m.name;
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << m.name;
        EXPECT_LE(done.back(), TEXT.size()) << m.name;
    }
}

// A failed open leaves the archive closed: next answers Finished at once and decoding answers
// NotOpen.
TEST(Reader, ClosedArchive) {
    rd::Archive archive;
    EXPECT_EQ(archive.open("/nonexistent/a.oku"), rd::OpenStatus::CannotOpen);
    rd::Member m;
    EXPECT_EQ(archive.next(m), rd::NextStatus::Finished);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(archive.read_member(m, bytes).verdict, rd::Verdict::NotOpen);
}

}  // namespace
}  // namespace okutest
