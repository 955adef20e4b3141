// Opening the files the user names for the program to write, the one way it does, so that nothing
// is written where it should not be: the name list, the index file, the comment file, the single
// output file of -jw and the temporary file of command B.
//
//  - A file that does not exist is created exclusively: what another process makes in its place
//    meanwhile is never written through.
//  - A symbolic link in the file's place, dangling or not, is never followed: Link, nothing
//    written. The directories above the file are the user's and are followed. (Extracted members
//    go through the target tree instead: target_tree.hpp.)
//  - An existing regular file is opened where it is, locked as the sharing mode says, and for
//    "w" then cut to length 0 (a file this open created is not cut: some file systems would then
//    write it all out at close).
//  - A character device or a FIFO is written only when the caller allows it (a name the user
//    gave may name one on purpose: -l, -ji, -z, -jw), never cut, and is not even opened
//    otherwise (opening some devices acts on them). The open of a FIFO waits for its reader; a
//    break ends the wait: Interrupted.
//  - Anything else (a directory, a socket, a block device, a missing directory above the file,
//    no permission, a lock held elsewhere): Failed.
#pragma once

#include <string_view>

#include "platform/file.hpp"

namespace oku::platform {

enum class OutputStatus {
    Opened,
    Failed,       // see above
    Link,         // a symbolic link stands at the path: not followed, nothing written
    Interrupted,  // a break arrived while the open waited for a FIFO's reader, or before it
};

// What may be opened at the path.
enum class OutputKind {
    Regular,    // a regular file, existing or new
    Special,    // a regular file, or a character device or FIFO the user named on purpose
    Exclusive,  // only a new regular file: nothing that exists at the path is opened
};

// Opens a DOS path for writing with a stream mode string: "w" and "a" create the file, "r+"
// updates one that exists ('b' as for open_stream).
OutputStatus open_output(File& f, std::string_view dos_path, std::string_view mode, OutputKind kind);

// What a DOS path names, the path itself looked at (a symbolic link is not followed).
enum class PathKind { Missing, Regular, Directory, Device, Link, Other };
PathKind path_kind(std::string_view dos_path);

// True when the DOS path itself is a symbolic link.
bool is_link(std::string_view dos_path);

}  // namespace oku::platform
