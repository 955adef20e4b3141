// Finding and reading header frames, over a buffered archive stream or a descriptor by position.
//
// Internal to the reader and to the program's own archive loop; a program that only reads
// archives uses reader/reader.hpp. Nothing here prints, asks or throws: each step says how it
// ended by its status, and the caller reports it. The poll callback is called where a long
// search or a long chain of extended headers may want to look for a break; whatever it throws
// passes through.
//
// A header frame (format/records.hpp): the pair 60 EA, a size word (0: the end marker), that many
// basic header bytes, their CRC-32, then extended headers (word size, bytes, 4 check bytes) up to
// a word 0.
#pragma once

#include <cstdint>

#include "decode/function_ref.hpp"
#include "format/records.hpp"
#include "platform/file.hpp"

namespace oku::reader {

// Called at every search candidate, every 64 KiB slid over, at each header and each extended header.
using Poll = FunctionRef<void()>;

enum class ScanStatus {
    Found,      // the stream stands at the header's first byte
    NotFound,   // no intact header before the limit
    InputEnded, // a candidate ran past the end of the file
};

struct ScanResult {
    ScanStatus status = ScanStatus::NotFound;
    int64_t position = -1;  // of the header found
};

// Finds the first intact header (60 EA, a size of at most 2600 and a matching CRC) at or after the
// stream's position. Unless search_all, only positions below 25000 are tried. With search_all a
// candidate of size 0 is the end marker and is taken without a CRC.
ScanResult scan_for_header(platform::File& stream, bool search_all, Poll poll);

enum class FrameStatus {
    Header,     // a basic header was read, proved and parsed; the stream stands at its extended headers
    End,        // the end marker; the stream stands after it
    NoHeaderId, // the next two bytes are not 60 EA
    BadSize,    // a size above 2600
    CrcError,   // the basic header's CRC does not match
    BadHeader,  // the basic header does not parse (format/header.hpp)
    InputEnded, // the file ended inside the frame
};

// Reads the header frame at the stream's position up to its extended headers: the record gets
// every parsed field and header_crc. (On BadHeader the record holds what was parsed.)
FrameStatus read_header_frame(platform::File& stream, HeaderRecord& record);

// Passes over the extended headers, unread; false when the file ends inside the chain. Leaves the
// stream at the member's first data byte.
bool skip_extended_headers(platform::File& stream, Poll poll);

// Keeps the archive-wide values of a header just read: the newest date, and the envelope values
// (the archive header's, or a member header's share of the header XOR).
void note_header(ArchiveState& archive, const HeaderRecord& record, bool is_archive_header);

// The member header frame at position, read by position from the descriptor (pread: the file's
// offset is not used, so other threads may read it meanwhile) with at most max_extended extended
// headers after it. false when it is no intact member header (the end marker included), or when
// any part of it, up to the first data byte, is not there. data_position receives that byte's place.
bool read_member_header_at(int fd, int64_t position, int max_extended, HeaderRecord& record,
                           int64_t& data_position);

}  // namespace oku::reader
