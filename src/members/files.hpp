// Output files, directories and disk space: the services the member commands and the driver
// use, each a thin layer over the platform with the program's own decisions (sharing modes,
// the overwrite question, measurements when the file system cannot tell).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "members/member_output.hpp"
#include "platform/file.hpp"
#include "platform/output.hpp"
#include "platform/target_tree.hpp"

namespace oku {

struct Run;
struct MemberWork;

// Opens with the sharing mode that the stream mode implies.
platform::OpenResult open_shared(platform::File& f, std::string_view path, std::string_view mode);
// Opens a file that the user named for the program to write (-l, -ji, -z) through
// platform::open_output, a device or FIFO included. A symbolic link in the file's place is not
// written through ("%s is a symbolic link, not written through"); a break that ended the open
// ends the run. False when it was not opened.
bool open_named_output(Run& run, platform::File& f, const std::string& path, std::string_view mode);
// The same, after asking before replacing an existing file (unless -y or -jyo); a no ends the
// run with "Can't open %s". A link in the file's place is refused without a question.
bool open_output_checked(Run& run, platform::File& f, const std::string& path, std::string_view mode);

// Appends a line to the -ji index file and writes it through at once, so that a full disk is
// noticed at the line that did not fit: "Can't write file. Disk full?".
void write_index(Run& run, std::string_view text);

bool file_exists(std::string_view path);
bool is_directory(std::string_view path);
bool file_in_use(std::string_view path);
// Whether an operation on a file was done.
enum class FileResult { Done, Failed };

// Failed when the file is in use (nothing is deleted), when the path is no regular file (a
// device named by -jw, a symbolic link: never deleted) or deleting fails.
FileResult delete_output_file(std::string_view path);
// Only a regular file gets a time (a device or other special file is left alone: Failed).
FileResult set_file_timestamp(std::string_view path, uint32_t timestamp);

// ---- Member targets, reached through the run's target tree -----------------------------------
// A member's target path is the user's directory (work.target_base: the base directory, or the
// directory of a name the user typed), reached by its path, followed by the part that came from the
// archive, reached one directory at a time without following a link (platform/target_tree.hpp).

// Where a target would go (member_output.hpp). The place last looked up is kept in the run for the
// open that follows the checks.
TargetPlace look_up_target(Run& run, MemberWork& work, std::string_view path);

// How opening a member's output file went.
enum class OutputOpen {
    Opened,
    Failed,       // it cannot be opened (missing directory, no permission, not a regular file, ...)
    Link,         // a symbolic link stands in its place or among its directories: not ours to write through
    OtherLinks,   // a file to be written in place has other names, which writing it would change too
    Interrupted,  // a break ended the open (of a FIFO waiting for its reader): act on it
};
// Opens a file the user named for the program to write (-jw, B's temporary file) by its path: a
// final symbolic link is never followed, a new file is created exclusively, and only a regular file
// is written (a character device too with OutputKind::Special; only a new file with
// OutputKind::Exclusive).
OutputOpen open_named_target(platform::File& f, const std::string& path, std::string_view mode,
                             platform::OutputKind kind);

// Makes every directory of path that is missing, from the first one after its drive, a leading
// "." or ".." and a leading '\' on; for a directory member (file_type 3) the last component
// too. Asks "%s, Create this directory? " first unless yes (-y, -jyc). Directories below the
// user's directory that are symbolic links are not gone through ("Can't make directory %s").
MadeDirectories make_directories(Run& run, const MemberWork& work, const std::string& path, bool yes, uint16_t file_type);

// The first of NAME.000 to NAME.999 (the extension from the name's first dot replaced) that does
// not exist: Found with path holding it, or AllTaken ("%s exists, " with the last one printed).
enum class NumberedName { Found, AllTaken };
NumberedName numbered_name(Run& run, MemberWork& work, std::string& path);

// Linux has no volume labels: always Failed, and no file is made from the label.
FileResult set_volume_label(std::string_view label, char drive_letter, uint32_t timestamp);

// Free bytes where the path lies; 0x7FFFFFFF when it cannot be measured, which no need exceeds.
uint64_t disk_free_bytes(std::string_view path);
// Bytes per allocation unit there; 1024 when it cannot be measured.
uint32_t cluster_size(std::string_view path);
// The space a file of size bytes takes on a drive of that cluster size: whole clusters (a cluster
// size of 0 counts as 1).
uint64_t whole_clusters(uint64_t size, uint32_t cluster);

}  // namespace oku
