// The output file of the member being extracted, how it becomes the target, and the output of a
// member that continues in the next volume.
//
// A member is written to a new file under a temporary name in its target's directory (Staged), its
// time and attributes set on the open descriptor; it takes the target's name only once its verdict
// is known: a member that passed (or, with -jr, any member) is renamed into place, over an existing
// file when the user agreed to replace it, and a member that failed, was interrupted or met a full
// disk is removed, so an existing file is replaced only by a member that passed, and a file that is
// another name of a file elsewhere keeps its bytes. A part that continues a file written before (a
// member continued from an earlier run, -jx) writes that file where it stands (InPlace): it must be a
// regular file with no other name, and keeps what it held whatever happens. A member split over
// volumes is written to one staged file; when a later part fails, the parts written so far take the
// target's name as far as they go, unless a file stands there. -jw and B's temporary file are files
// the user named, opened by their path (Direct).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/file.hpp"
#include "platform/target_tree.hpp"

namespace oku {

// Where a target would go: its directory, and what stands at its name there (Missing when the
// directory is not reached).
struct TargetPlace {
    platform::Reached directory;
    platform::Entry entry;
};

// The place last looked up, and for which path.
struct LookedUp {
    std::string path;
    TargetPlace place;
};

// What the directories of a target came to (make_directories).
enum class MadeDirectories {
    Ready,     // every directory exists
    Declined,  // the user said no
    Failed,    // one could not be made ("Can't make directory %s" was shown)
};

struct MemberOutput {
    enum class Kind { None, Staged, InPlace, Direct };
    Kind kind = Kind::None;
    platform::File file;
    platform::DirectoryRef directory;  // Staged, InPlace: the target's directory
    std::string temporary;             // Staged: the file's temporary name there
    std::string name;                  // Staged, InPlace: the target's name there
    bool replaces = false;             // Staged: a file stood at the target, which may be replaced
    bool continued = false;            // Staged: it holds parts from earlier volumes, which passed
    int permissions = -1;              // Staged: the permission bits it was given (-1: not known)
    bool created = false;              // Direct: this member made the file (new or cut to 0)
    bool device = false;               // Direct: a character device the user named
    std::string shown;                 // the target's path as messages show it
    // -jd: the bytes the member may write before the free space is measured again, and the bytes
    // written; reserve_reached: it was stopped to keep the reserve.
    uint64_t allowance = std::numeric_limits<uint64_t>::max();
    uint64_t written = 0;
    bool reserve_reached = false;
    MadeDirectories directories = MadeDirectories::Ready;
};

struct PendingOutput {
    MemberOutput output;     // its file still open
    uint32_t name_crc = 0;   // CRC register (no final XOR) over the name from its last component
    uint32_t timestamp = 0;
};

}  // namespace oku
