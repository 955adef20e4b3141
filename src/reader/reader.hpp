// liboku: reading OKU archives. Open an archive file, step through its member headers, decode a
// member's data into a callback or a buffer, and learn the state of a secured archive's envelope;
// convert the archive's names to UTF-8 and its MS-DOS times to fields.
//
// The public interface of the library; it uses only the standard library (C++17 or later).
// Nothing here prints, asks, waits or throws on its own account: every step returns a status
// value, and a damaged archive is a status like any other. Exceptions thrown by the caller's
// callbacks pass through (the archive stays usable); std::bad_alloc may come from the strings
// and vectors filled in.
//
// Threads: an Archive is stepped through by one thread at a time (open, next, close). decode and
// read_member take the member's record and read its data by position from the archive file, so
// any number of threads may decode members of one open Archive at once, also while another
// steps through its headers. The free functions are safe on any thread.
//
// Installed, this file is <oku/reader.hpp>; a program links it by CMake (find_package(oku),
// target oku::oku) or by pkg-config (`pkg-config --cflags --libs oku`):
//
//   #include <oku/reader.hpp>
//
//   oku::reader::Archive archive;
//   if (archive.open("DATA.OKU") != oku::reader::OpenStatus::Opened) return 2;
//   oku::reader::Member m;
//   while (archive.next(m) == oku::reader::NextStatus::Member) {
//       std::vector<uint8_t> bytes;
//       if (archive.read_member(m, bytes).verdict == oku::reader::Verdict::Ok)
//           use(oku::reader::to_utf8(m.name).text, bytes);
//   }
//
// examples/library/list_members.cpp in the sources is a whole program that lists and extracts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oku::reader {

// How opening an archive file ended.
enum class OpenStatus {
    Opened,          // the archive header was found and read
    CannotOpen,      // the file could not be opened for reading
    NotAnArchive,    // no intact header starts below offset 25000 (see OpenOptions)
    HeaderCrcError,  // the archive header's CRC does not match
    BadHeader,       // the archive header does not parse
    UnexpectedEnd,   // the file ends inside the archive header
    NoArchiveHeader, // an end marker stands where the archive header should be
};

// How reading the next member header ended.
enum class NextStatus {
    Member,          // a member header was read into the record
    End,             // the end marker: the archive is complete
    NotFound,        // searching past damage, no further header was found
    HeaderCrcError,  // the header's CRC does not match
    BadHeader,       // no header where one must stand, a size above 2600, or a header that does not parse
    UnexpectedEnd,   // the file ends inside a header
    Finished,        // an earlier call ended the archive (or it is not open): nothing was read
};

// What a member's decoding says about it.
enum class Verdict {
    Ok,              // every byte decoded, the CRC and the size as the header gives them
    CrcError,        // decoded to its end, but the CRC, the size or the bytes taken do not agree
    BadData,         // a broken code table: the member was given up
    DataRanOut,      // the packed data ended long before the member: it was given up
    UnexpectedEnd,   // the archive file ends inside the member's stored data
    Stopped,         // the sink or the stop flag ended the decoding
    NeedsPassword,   // a garbled member, and no password was given
    Unsupported,     // a version, method or file type this reader does not decode: nothing was read
    OutOfMemory,     // the decoder's buffers could not be allocated
    NotOpen,         // the archive is not open: nothing was read
};

// The kind of entry a header describes.
enum class EntryType {
    Binary,          // a file
    Text,            // a file stored as text
    Comment,         // the archive header
    Directory,
    VolumeLabel,
    Other,           // a type this reader does not know (see Member::file_type)
};

// One header: the archive header or a member header, as stored (after the checks of its frame).
struct Member {
    std::string name;             // name bytes in the archive's code page, at most 511; '/' made '\'
                                  // when the header says its paths use '/'; 7-bit for hosts other than MS-DOS
    bool name_cut = false;        // the stored name was longer than name keeps
    uint16_t name_part = 0;       // offset in name where its last part (the file name) starts, as the
                                  // header gives it: never past the end of name, and it may be 0 or
                                  // leave a separator or ".." in the part (check before using it as a file name)
    std::string comment;          // the comment bytes as stored
    EntryType type = EntryType::Binary;
    uint16_t file_type = 0;       // the type as stored
    uint8_t method = 0;           // 0 stored, 1 to 3 LZ/Huffman, 4 fast
    uint32_t compressed_size = 0; // data bytes in the archive
    uint32_t original_size = 0;   // bytes decoded
    uint32_t crc = 0;             // CRC-32 of the decoded bytes
    uint32_t dos_timestamp = 0;   // MS-DOS date and time (date in the high word)
    uint16_t attributes = 0;      // MS-DOS attribute bits (or the host's access mode)
    uint8_t host_os = 0;          // 0 MS-DOS, 1 PRIMOS, 2 UNIX, 3 AMIGA, 4 MAC-OS, ...
    uint8_t archiver_version = 0;
    uint8_t min_version = 0;      // the reader's version needed: this one decodes up to 3
    uint8_t flags = 0;            // the flag bits as stored
    bool garbled = false;         // the data needs a password
    bool continued = false;       // the member continues from the previous volume
    bool continues = false;       // the member continues in the next volume
    uint8_t garble_modifier = 0;  // mixed into the password's key bytes
    uint32_t header_crc = 0;      // CRC-32 of the basic header
    int64_t header_position = 0;  // file offset of the header frame
    int64_t data_position = 0;    // file offset of the first data byte
};

// How Archive::open reads the archive.
struct OpenOptions {
    // Search for every header through the whole file, past damaged bytes, as a recovery does;
    // otherwise each header must follow its member's data.
    bool search_past_damage = false;
};

// Receives the decoded bytes, block after block (1 to 32768 bytes, valid only during the call);
// false stops the decoding (Verdict::Stopped).
using BlockCallback = std::function<bool(const uint8_t* data, std::size_t size)>;
// Told the bytes done so far of the member's total, now and then during a decoding.
using ProgressCallback = std::function<void(uint64_t done, uint64_t total)>;

// How Archive::decode decodes a member.
struct DecodeOptions {
    std::string password;                // for garbled members (Member::garbled); a wrong one fails the
                                         // checks (CrcError or BadData)
    const std::atomic<bool>* stop = nullptr;  // when set and true, the decoding stops at the next block
                                              // (Verdict::Stopped): another thread may end a long member
    ProgressCallback progress;           // may be empty
};

// How a member's decoding ended.
struct DecodeResult {
    Verdict verdict = Verdict::Ok;
    uint64_t bytes = 0;       // bytes handed to the sink
    uint32_t crc = 0;         // CRC-32 of those bytes
};

// The authenticity envelope of a secured archive, as far as the archive has been read.
struct Envelope {
    bool secured = false;        // the archive header carries an envelope
    bool comment_valid = false;  // the archive header's value matches its comment
    bool complete = false;       // the end marker was read: the checks below are known
    bool headers_valid = false;  // the member headers are those the archive header names
    bool length_valid = false;   // the archive is as long as the archive header says
    // A member whose verdict is not Ok violates the envelope too; that is the caller's to note.
};

// An archive file, open or not. A default-made Archive is not open; moving one moves the open
// file with it (the one moved from is then not open). Its members' records (Member) are plain
// values, valid for decoding as long as this Archive keeps the file open.
class Archive {
public:
    Archive();
    ~Archive();
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens the file at path (a Linux path of a regular file: members are read by position), finds the
    // archive header below offset 25000 and reads it. An archive open before is closed first.
    OpenStatus open(const std::string& path, const OpenOptions& options = {});
    // Lets go of the file; members read from it can no longer be decoded.
    void close();
    bool is_open() const;

    // The archive header (its name, comment, date, ...) after a successful open; a record with
    // every field at its default when the archive is not open.
    const Member& archive_header() const;

    // Reads the next member header into member, passing over the data of the one before: a member
    // is skipped by calling next without decoding it. After any status but Member, later calls
    // return Finished.
    NextStatus next(Member& member);

    // Decodes the member (read by next from this archive) into the callback, checking its CRC and
    // size. Members without data (directories, labels) decode to no bytes and Ok; a member this
    // reader cannot decode, or a garbled one without a password, gives its verdict before
    // reading anything. Decoding buffers are kept from one member to the next.
    DecodeResult decode(const Member& member, const BlockCallback& sink, const DecodeOptions& options = {}) const;
    // The same into a buffer, which is replaced by the member's bytes (also those decoded before
    // a verdict other than Ok: check the verdict before using them); OutOfMemory, and an empty
    // buffer, when they do not fit in memory.
    DecodeResult read_member(const Member& member, std::vector<uint8_t>& bytes,
                             const DecodeOptions& options = {}) const;
    // Decodes the member and keeps nothing: its verdict and CRC alone.
    DecodeResult test_member(const Member& member, const DecodeOptions& options = {}) const;

    // The envelope's state so far (its checks are known once next returned End).
    Envelope envelope() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The version of this library, "MAJOR.MINOR.PATCH" (the soname's number is MAJOR).
const char* library_version();

// The code pages an archive's names and comments may come in (the page of the machine that made
// it; the archive does not say which): 437 (most archives), 850, 852, 866 and 932 (Shift-JIS).
constexpr int DEFAULT_CODE_PAGE = 437;
// Whether to_utf8 knows code_page (one of those above).
bool is_known_code_page(int code_page);

// Archive bytes (a name, a comment) as UTF-8 through a code page.
struct Utf8Text {
    std::string text;   // valid UTF-8; bytes below 128 stay as they are, and a byte the page does
                        // not define (or a lone lead byte of 932) becomes "%XX", two capital hex digits
    bool exact = true;  // false when any byte became "%XX": the text does not give the bytes back
};
// Through code_page (437 for a page that is_known_code_page does not know). Safe on any thread.
Utf8Text to_utf8(std::string_view bytes, int code_page = DEFAULT_CODE_PAGE);

// An MS-DOS date and time (Member::dos_timestamp), field by field, as stored.
struct DosDateTime {
    int year = 1980;   // 1980 to 2107
    int month = 0;     // 1 to 12 in a valid stamp
    int day = 0;       // 1 to 31
    int hour = 0;      // 0 to 23
    int minute = 0;    // 0 to 59
    int second = 0;    // 0 to 58, in steps of two
    bool valid = false; // every field in its range, and the day within its month
};
// The fields of dos_timestamp (date in the high word, as Member::dos_timestamp); a stamp with a
// field out of range gives its fields as stored and valid false.
DosDateTime dos_date_time(uint32_t dos_timestamp);

}  // namespace oku::reader
