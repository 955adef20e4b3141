// Output files, directories and disk space: the services the member commands and the driver
// use, each a thin layer over the platform with the program's own decisions (sharing modes,
// the overwrite question, measurements when the file system cannot tell).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.hpp"

namespace oku {

struct Run;

// Opens with the sharing mode that the stream mode implies.
platform::OpenResult open_shared(platform::File& f, std::string_view path, std::string_view mode);
// Opens or ends the run with "Can't open %s" (or with the break that ended the open).
void open_or_fail(Run& run, platform::File& f, const std::string& path, std::string_view mode);
// Opens a file the program writes, the one way it does (platform::open_output): a new file is
// created exclusively, and a symbolic link, or a device that special refuses, in the file's
// place is not written through: "%s is a symbolic link, not overwritten" (or "%s is not a
// regular file, not overwritten") and an error counted. A break that ended the open ends the
// run. True when the file was opened. Set current_output_name only after that: a file that was
// not opened is not the program's to delete.
bool open_output_file(Run& run, platform::File& f, const std::string& path, std::string_view mode,
                      platform::SpecialFiles special);
// The same, after asking before replacing an existing file (unless -y or -jyo); a no ends the
// run with "Can't open %s". A link in the file's place is refused without a question.
bool open_output_checked(Run& run, platform::File& f, const std::string& path, std::string_view mode,
                         platform::SpecialFiles special);

// Appends a line to the -ji index file and writes it through at once, so that a full disk is
// noticed at the line that did not fit: "Can't write file. Disk full?".
void write_index(Run& run, std::string_view text);

bool file_exists(std::string_view path);
bool is_directory(std::string_view path);
bool file_in_use(std::string_view path);
// 0 when deleted; -1 when the file is in use (nothing is deleted) or deleting fails.
int delete_output_file(std::string_view path);
// The path's DOS timestamp, 0 when it does not exist.
uint32_t get_file_timestamp(std::string_view path);
// 0 or -1.
int set_file_timestamp(std::string_view path, uint32_t timestamp);
int set_file_attributes(std::string_view path, uint16_t file_access_mode);

// Free bytes where the path lies; 0x7FFFFFFF when it cannot be measured, which no need exceeds.
uint64_t disk_free_bytes(std::string_view path);
// Bytes per allocation unit there; 1024 when it cannot be measured.
uint32_t cluster_size(std::string_view path);

}  // namespace oku
