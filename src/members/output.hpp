// The member's output file (member_output.hpp): opened in the target tree or by the path the user
// named, closed with the member's time and attributes, put in place once the member passed, or given
// up. The member being written is its MemberWork's output; MemberCommands::pending holds the one
// that waits for its next volume.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "members/files.hpp"
#include "members/member_output.hpp"
#include "members/member_work.hpp"
#include "platform/output.hpp"

namespace oku {

struct Run;

// Opens the member's output for the target path: a new file under a temporary name in the target's
// directory, or, with update, the existing file where it stands (it must be a regular file with no
// other name). Looks at nothing through a symbolic link below the user's directory.
OutputOpen open_member_output(Run& run, MemberWork& work, const std::string& path, bool update);
// Opens out for a file the user named (-jw, B's temporary file) by its path, with a stream
// mode ("wb", "w", "rb+", "r+").
OutputOpen open_direct_output(Run& run, MemberOutput& out, const std::string& path, std::string_view mode,
                              platform::OutputKind kind);

// Closes the output's file after setting its time (and, with attributes, its DOS attributes) on the
// descriptor; a device the user named gets neither. false when not every byte could be written.
bool close_member_output(Run& run, MemberOutput& out, uint32_t timestamp, bool set_attributes, uint16_t attributes);

// Gives a closed staged output the target's name, over a file that stands there when replace; true
// when it is in place. Otherwise the temporary file is removed and the reason shown ("%s exists, " or
// "Can't open %s\n").
bool place_member_output(Run& run, MemberOutput& out, bool replace);

// The member was not extracted: a staged file is removed; a file written in place keeps what it
// held, and a direct one this member created is deleted, and where a file stays the user is told
// ("Kept %s as far as it was written"). With keep_damaged (-jr) nothing is given up but a staged
// file, which never had the target's name.
void abandon_member_output(Run& run, MemberOutput& out, bool keep_damaged = false);

// A member whose next part will not come: its file is closed with the member's time, and a staged
// one takes the target's name unless a file stands there (a part is not a member that passed, so it
// replaces nothing; it is removed then). true when the file stays under the target's name.
bool settle_pending_output(Run& run, PendingOutput& pending);

// The end of the run, whatever ended it: the pending output is settled, and the member being written
// is given up (with -jr a staged one is put in place as it stands).
void end_member_outputs(Run& run);

}  // namespace oku
