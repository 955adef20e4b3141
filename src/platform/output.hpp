// Opening the files the program writes, so that nothing is written where it should not be: a
// final symbolic link is never followed, a new file is created exclusively, only a regular file
// is written or cut to length 0 (a character device when the caller allows it; nothing that
// exists when the caller wants a new file only), and directories that came from an archive's
// member name can be checked for symbolic links below the target.
#pragma once

#include <string_view>

#include "platform/file.hpp"

namespace oku::platform {

enum class OutputStatus {
    Opened,
    Failed,  // missing directory, no permission, a directory or other special file, a lock held
    Link,    // a symbolic link stands at the path: not followed, nothing written
};

// How a file the program writes may be opened.
enum class OutputKind {
    Regular,    // a regular file, existing or new
    Device,     // a regular file, or a character device named on purpose (-jw)
    Exclusive,  // only a new regular file: nothing that exists at the path is opened
};

// Opens a DOS path for writing with a stream mode string ("w", "wb", "a", "r+", "rb+", ...).
OutputStatus open_output(File& f, std::string_view dos_path, std::string_view mode, OutputKind kind);

// What a DOS path names, the path itself looked at (a symbolic link is not followed).
enum class PathKind { Missing, Regular, Directory, Device, Link, Other };
PathKind path_kind(std::string_view dos_path);

// True when the DOS path itself is a symbolic link.
bool is_link(std::string_view dos_path);

// True when a directory of dos_path below the directory dos_base (a prefix of dos_path) is a
// symbolic link; the base itself may be one.
bool link_below(std::string_view dos_base, std::string_view dos_path);

}  // namespace oku::platform
