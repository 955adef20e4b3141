// What happens to one selected member: extraction to a file or to standard output (E, X, P, S,
// B), test and search (T, W), and the helpers they share: the member checks, the name shown in
// messages, passing a member's data over, and decoding it into the sink.
#pragma once

#include <string>
#include <string_view>

#include "decode/decoder.hpp"
#include "members/sink.hpp"

namespace oku {

struct Run;
struct MemberWork;

// Moves the archive stream past the member's data not yet taken.
void skip_member_data(Run& run);
// "Skipped NAME" and the member's data passed over.
void skip_member(Run& run);

// Whether the member can be decoded: Yes, or after the reason ("Unknown version: %d, ", "File is
// password encrypted, ", "Unknown method: %d, ", "Unknown file type: %d, ") has been printed and
// the member skipped, NeedsPassword (garbled, and no -g) or Unsupported (the rest).
enum class Support { Yes, NeedsPassword, Unsupported };
Support member_support(Run& run);
inline bool member_supported(Run& run) { return member_support(run) == Support::Yes; }
// A member name from the archive as messages show it (console.hpp, Shown): without its directory with -jl, padded to
// 13 characters a directory level (at most 26).
std::string display_name(const Run& run, std::string_view name);
// The same for a Linux path (a target file), which is shown as it is on disk.
std::string display_path(const Run& run, std::string_view path);
// With -ji, the member's stored name goes to the index file.
void record_good_name(Run& run);

// The member's verdict after decoding: its CRC (crc, final XOR applied) is the header's, all its
// packed bytes were taken, and a member with data decoded to exactly its declared size.
bool member_passed(const Run& run, const MemberWork& work, uint32_t crc);

// Decodes the current member into the sink in the given mode: the CRC register holds the CRC of
// every byte handed on, run.reading.input.remaining the packed bytes not taken, and the archive stream
// stands after the member's data. A broken table has printed "Bad file data, ". Returns how the
// decoding ended (Done for a member without data).
DecodeStatus decode_member(Run& run, MemberWork& work, SinkMode mode);

// What stands at a member's target, and what the options and the user make of it.
enum class TargetCheck {
    Proceed,   // write the member there
    Skip,      // the member is skipped (the reason has been printed)
    Declined,  // the user said no to replacing it (another name may be asked for)
};
// Before writing the member to path. Missing directories are made (asking first).
TargetCheck check_existing_target(Run& run, MemberWork& work, std::string& path);

enum class NewName {
    Given,    // a name was accepted, in path
    Skipped,  // none was typed: the member is skipped
};
// Asks for another name until one is accepted or none is typed.
NewName ask_new_name(Run& run, MemberWork& work, std::string& path);

// Extracts the current member (to standard output for command P); true when it was extracted.
bool extract_member(Run& run, bool to_stdout);

// What a test found in the member's data: intact, a CRC (or size) that differs, a broken code
// table or packed data that ran on, or the member not decoded for want of a password or because
// this program cannot decode it.
enum class TestVerdict { Ok, CrcError, BadData, NeedsPassword, Unsupported };
// What the compare of -jt1 and -jt2 found: not asked for, the file held the member's bytes, it did
// not, or there was no file to compare.
enum class Compared { No, Matched, NotMatched, NotFound };
struct MemberTested {
    bool acted_on = false;  // decoded and checked (an unsupported member is not)
    TestVerdict verdict = TestVerdict::Ok;
    Compared compared = Compared::No;
};
// Tests (command T) or searches (command W) the current member.
MemberTested test_member(Run& run, char command);

}  // namespace oku
