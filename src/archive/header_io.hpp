// Finding and reading the headers of the run's archive stream.
//
// The steps themselves are the reader's (reader/header_frames.hpp), which say how each ended;
// these run them on the run's stream and records and turn every ending into the run's message.
// scan_for_header finds the first intact header (the pair 60 EA, a size of at most 2600 and a
// matching CRC) at or after the stream's position. read_header_block reads one header frame,
// proves it by its CRC, parses it (format/header.hpp) into the run's archive header record or
// its current member header record, keeps the archive-wide values of ArchiveState, skips the
// extended headers and leaves the stream at the first byte of the member's data. Damage ends the
// run with "Bad header", "Header CRC error!" or "Can't read file or unexpected end of file".
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace oku {

struct Run;

// File position of the first intact header at or after the stream's position, or -1. Unless
// search_all, only positions below 25000 are tried. With search_all a candidate of size 0 is
// the end marker and is taken without a CRC. On success the stream stands at the position.
int64_t scan_for_header(Run& run, bool search_all, platform::File& stream);

// Reads the next header: true when a header was read, false at the end marker.
bool read_header_block(Run& run, bool is_archive_header, platform::File& stream, const std::string& archive_name);

}  // namespace oku
