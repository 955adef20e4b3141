// The output sink: what happens to each block of a member's decoded bytes. Every block is folded
// into the run's CRC-32 and then, by the sink mode the member command chose, written to the
// output stream, shown on the console page by page, searched for the strings of command W, or
// compared with a file on disk.
//
// Text members are written with their line ends made CR LF (and cut to 7 bits when they come
// from another system), the translation that DOS text-mode streams made: Linux streams have no
// text mode, so the sink does it itself. Compare files of text members are read with CR LF made
// LF for the same reason.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file.hpp"

namespace oku {

struct Run;
struct MemberWork;

enum class SinkMode {
    Write,    // to the output stream (none: decoded and checked only)
    Page,     // on the console with page prompts (S, P with -jp)
    Search,   // to the string search of W
    Compare,  // against the compare file (T with -jt1, -jt2)
};

// Where the sink puts a member's bytes; set by the member command before decoding.
struct SinkTargets {
    platform::File* output = nullptr;  // Write: the stream, or none
    platform::File compare;            // Compare: the file on disk
    bool still_matching = true;        // no difference from the compare file yet
    uint64_t delivered = 0;            // the member's bytes decoded so far
};

// One block: CRC, then the mode's action. true: go on; false: stop decoding this member (the paged
// display when the user has seen enough, an output file that would eat into the -jd reserve).
bool output_block(Run& run, MemberWork& work, std::span<const uint8_t> block, SinkMode mode);
// The same without the CRC, for a block whose CRC was taken where it was decoded.
bool deliver_block(Run& run, MemberWork& work, std::span<const uint8_t> block, SinkMode mode);

// Places a disk file at a member's continuation point: rewound, then moved forward by position
// bytes (for a text member counted as the text reads, CR LF as one byte). A file shorter than the
// position ends the run with "Can't seek to position %ld in file".
void position_file(Run& run, int64_t position, platform::File& stream);

// Reads up to n bytes of the compare file f for the current member: as they are for a binary
// member, with CR LF read as LF for a text member. Returns how many arrived.
std::size_t read_compare_bytes(const Run& run, platform::File& f, uint8_t* dst, std::size_t n);

}  // namespace oku
