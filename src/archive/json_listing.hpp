// --json: each archive that l, v or t reads becomes one JSON object on a line of its own on
// standard output (JSON Lines), gathered while the archive is read and written when it ends.
//
//   {"archive":PATH, "modified":DATE, "comment":TEXT,
//    "members":[{"name":NAME, "size":N, "packed_size":N, "method":N, "crc32":"8 hex digits",
//                "modified":DATE, "attributes":N, "type":TYPE, "garbled":BOOL, "comment":TEXT
//                [,"verdict":VERDICT] [,"compared":COMPARED]}, ...],
//    "totals":{"members":N, "size":N, "packed_size":N}, "complete":BOOL [,"error":TEXT]}
//
// PATH is the archive's Linux path as found on disk; modified and comment come once the archive
// header was read (a file that is no archive, or whose archive header is damaged, has neither).
// Names and comments are UTF-8 through the run's code page, and a name or comment the code page
// does not convert exactly ("%XX" in it) also comes as "name_bytes" or "comment_bytes", its
// stored bytes in hex (a path that is no UTF-8 as "archive_bytes"). DATE is YYYY-MM-DDTHH:MM:SS; TYPE binary, text, directory,
// volume_label or unknown. With t each member
// has its verdict (ok, crc_error, bad_data, unexpected_end, needs_password, unsupported) and,
// with -jt1 or -jt2, what the compare found (matched, not_matched, not_found). The totals count
// the members of the array.
//
// complete is true when the members were read to the archive's end (or to the count of -jc) and
// the envelope of a secured archive was checked. An archive that ends otherwise still gets its
// line, with the members read so far: one that is no archive, a no at a listing pause, and an end
// of the run (a fatal error, a break, Quit), whose message is "error". A member whose data ended
// with the file is there with the verdict unexpected_end; any other member the run ended in is
// left out.
//
// The record lives in the entry and Run::json points at it while --json is on; nothing here is
// asked for when it is off.
#pragma once

#include <cstdint>
#include <string>

#include "members/member.hpp"
#include "platform/file.hpp"

namespace oku {

struct Run;
struct RunEnd;

struct JsonListing {
    platform::File out;         // standard output, which holds the JSON lines alone
    bool open = false;          // an archive's object is being gathered
    bool complete = false;      // its members were read to the end
    std::string head;           // the object's first fields: archive, modified, comment
    std::string members;        // the members' objects, separated by commas
    std::string tested;         // t: the object of the member under test, until its verdict
    std::string error;          // the message of an archive that ended early
    uint64_t member_count = 0;  // the totals of the members' objects
    uint64_t size = 0;
    uint64_t packed_size = 0;
};

// A new object for the archive of the set being read (run.set.archive_name).
void start_json_archive(Run& run);
// The archive header's date and comment (run.reading.archive_header).
void add_json_archive_header(Run& run);
// l and v: the member just listed (run.header).
void add_json_member(Run& run);
// t: the member about to be tested (run.header), and the verdict the test gave it.
void begin_json_test(Run& run);
void end_json_test(Run& run, const MemberTested& tested);
// The archive's members were read to its end.
void mark_json_complete(Run& run);
// The message of an archive that ended early while the run goes on.
void note_json_error(Run& run, std::string message);
// Writes the archive's object as a line, when one is open. A file that does not take it ends the
// run with "Can't write file. Disk full?".
void write_json_archive(Run& run);
// After the run's end: the object of the archive it ended in, with the end's message. Never ends
// the run again; writes nothing when standard output has no reader left.
void write_json_at_run_end(Run& run, const RunEnd& end);

}  // namespace oku
