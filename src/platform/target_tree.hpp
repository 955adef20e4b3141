// The directories that extracted members are written into, held open by their descriptors.
//
// The target directory (the working directory, or the base directory the user gave) is the user's:
// it is opened by its path, symbolic links and all. Every directory below it that a member's path
// names is reached from its parent with openat, one component at a time, and never through a
// symbolic link (O_DIRECTORY | O_NOFOLLOW); a component that does not exist as spelled is found
// whatever its case through its parent's picture (directory_picture.hpp). Directories reached are
// kept open for the members that follow, a bounded number of them (the least recently used is
// closed first), so a path is resolved once, not once per check. After that nothing below the target
// is named by a path string again: files are looked at, created, opened, renamed and removed by
// their name in a directory held open, so another process that renames a directory of the tree and
// puts a symbolic link in its place cannot turn a write towards anything outside.
//
// Members are written to new files in their final directory that have no name until they are put in
// place (O_TMPFILE and a link), or where the file system has no such files, under temporary names
// (TEMPORARY_PREFIX, eight characters, TEMPORARY_SUFFIX) and put in place by renaming; one of those
// left behind by a run that was killed outright can be recognised by its name and deleted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/directory_picture.hpp"
#include "platform/file.hpp"

namespace oku::platform {

constexpr std::string_view TEMPORARY_PREFIX = ".oku-";
constexpr std::string_view TEMPORARY_SUFFIX = ".partial";

// A directory held open, and the picture of its names.
struct HeldDirectory {
    explicit HeldDirectory(int descriptor) : fd(descriptor) {}
    ~HeldDirectory();
    HeldDirectory(const HeldDirectory&) = delete;
    HeldDirectory& operator=(const HeldDirectory&) = delete;

    int fd = -1;
    DirectoryPicture picture;
};
// Shared by the tree and the files being written in the directory: a file keeps its directory
// open after the tree has let it go.
using DirectoryRef = std::shared_ptr<HeldDirectory>;

enum class Reach {
    Reached,
    Missing,       // a component does not exist
    Link,          // a component below the target directory is a symbolic link: not gone through
    NotDirectory,  // a component is something other than a directory
    Failed,        // a component cannot be opened (permissions, a name too long, ...)
};

struct Reached {
    Reach status = Reach::Failed;
    DirectoryRef directory;       // when Reached
    std::size_t stopped_at = 0;   // otherwise: the end of the component that stopped the walk
};

// The directories held open, most recently used first.
struct TargetTree {
    struct Held {
        std::string key;
        DirectoryRef directory;
    };
    std::list<Held> recent;
    std::unordered_map<std::string, std::list<Held>::iterator> by_key;
};

// At most this many directories are held open at once.
constexpr std::size_t HELD_DIRECTORIES_MAX = 64;

// Reaches the directory of a DOS path ('\' or '/' separated, no separator at its end; "" is the
// working directory). Its first user_length characters are the user's directory, reached by path
// with links followed; each component after them is reached from its parent without following a
// link. stopped_at tells which component stopped the walk.
Reached reach_directory(TargetTree& tree, std::string_view dos_path, std::size_t user_length);

// Lets every held directory go (a command the user ran may have moved or removed them).
void release_directories(TargetTree& tree);

// What stands at a name in a held directory, the name itself looked at: a symbolic link is a Link,
// whatever it points to.
enum class EntryKind { Missing, Regular, Directory, Link, Other };
struct Entry {
    EntryKind kind = EntryKind::Missing;
    std::string name;          // as it stands in the directory; the name looked for when missing
    uint32_t timestamp = 0;    // the DOS timestamp of its modification time
    uint16_t attributes = 0;   // its DOS attributes
    unsigned permissions = 0;  // its permission bits (rwx for owner, group and others)
    bool other_links = false;  // a regular file that has other names (hard links)
};
// The entry of that name, or of the name that equals it ignoring case.
Entry look_up_entry(HeldDirectory& dir, std::string_view name);

// Makes a directory of that name (permissions 0777 less the umask).
bool make_directory_in(HeldDirectory& dir, std::string_view name);

// A member's new file before it has its name (a staged file): an unnamed file of the directory
// (O_TMPFILE) where the file system and the process allow it to be given a name later, which a run
// killed outright leaves nothing of; otherwise a file under a temporary name. Created exclusively,
// without following a link, open for writing (binary); temporary_name receives its temporary name,
// or "" for an unnamed one. With permissions (0 to 0777) the file gets those permission bits before
// anything is written to it (those of a file it is to replace); with -1 the usual ones of a new file.
bool create_staged(HeldDirectory& dir, File& f, std::string& temporary_name, int permissions = -1);
// Whether staged files may be unnamed (the default) or are always named: for a process that wants
// them seen, and for tests of both kinds.
void allow_unnamed_staging(bool allowed);

// Opens an existing regular file where it stands for reading and writing, without following a link,
// locked against other writers as a shared update open is.
enum class InPlace {
    Opened,
    Failed,      // missing, no regular file, not permitted, in use by another writer
    Link,        // a symbolic link stands there
    OtherLinks,  // the file has other names: writing it would change them too
};
InPlace open_in_place(HeldDirectory& dir, std::string_view name, File& f);

// True when the regular file of that name may be replaced: this process may write it and no other
// holds it locked for writing (as an open for writing in place would find).
bool may_replace(HeldDirectory& dir, std::string_view name);

enum class Placed {
    Placed,
    Exists,   // without replace: something stands at the name
    Failed,
};
// Gives a staged file (its bytes written) the name to, over what stands there with replace, and
// closes it; unless Placed, the staged file is gone. A file whose last bytes fail to reach it is not
// placed, unless whole_only is false (output kept as far as it was written).
Placed place_staged(HeldDirectory& dir, File& f, const std::string& temporary_name, std::string_view to, bool replace,
                    bool whole_only = true);
// Closes a staged file and removes its temporary name: nothing of it is left.
void discard_staged(HeldDirectory& dir, File& f, const std::string& temporary_name);

// Removes a file of the directory; false when it cannot.
bool remove_entry(HeldDirectory& dir, std::string_view name);

// Sets the modification time of the entry itself (a link is not followed).
bool set_entry_timestamp(HeldDirectory& dir, std::string_view name, uint32_t dos_timestamp);

}  // namespace oku::platform
