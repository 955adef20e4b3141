// File-system services by DOS path: attributes, the directory search, directories, deletion,
// file times and free space, with their Linux meaning.
//
// Attributes: a directory has 0x10; a file whose owner may not write it is read-only (0x01); a
// name beginning with '.' is hidden (0x02); every regular file carries the archive bit (0x20).
// Setting attributes can only change read-only. DOS times are local times.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"
#include "platform/file.hpp"

namespace oku::platform {

// Attributes of an existing path (a symbolic link followed), nothing when it does not exist.
std::optional<uint16_t> get_attributes(std::string_view dos_path);
// The permission bits a file's DOS attributes give it, from those it has: read-only takes every
// write permission away, anything else gives its owner write permission.
unsigned permissions_with_attributes(unsigned permissions, uint16_t attributes);
// Applies the read-only bit to an open regular file (its mode is changed only when it must); false
// when it cannot be changed. The second form takes the permissions the file has now from the
// caller, who knows them.
bool set_file_attributes(File& f, uint16_t attributes);
bool set_file_attributes(File& f, uint16_t attributes, unsigned permissions);
// The permission bits of a file this process creates with 0666: the umask taken away.
unsigned new_file_permissions();
// The DOS attributes of what a stat found under that name.
uint16_t dos_attributes(const struct stat& st, std::string_view name);

bool make_directory(std::string_view dos_path);
bool delete_file(std::string_view dos_path);
// True when another process holds the file open for writing (its exclusive lock).
bool file_in_use(std::string_view dos_path);

// The DOS timestamp of a path's modification time, nothing when it does not exist.
std::optional<uint32_t> get_file_timestamp(std::string_view dos_path);
// Sets the modification time of an open file.
bool set_file_timestamp(File& f, uint32_t dos_timestamp);

// What a file is on its file system: the same pair means the same file, whatever its path.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file or directory a path names (a symbolic link followed), nothing when
// it does not exist.
std::optional<FileIdentity> file_identity(std::string_view dos_path);

// One entry found by the directory search.
struct FindEntry {
    std::string name;       // as it is on disk
    uint16_t attributes = 0;
    bool symbolic_link = false;  // the entry is a link; attributes and identity are its target's
    FileIdentity identity;
};

// Find-first/next in one call: the entries of the pattern's directory whose names match the
// pattern's name part by the DOS wildcard rules, in byte order of their names. Hidden and
// system entries come only when the mask has their bits, directories only with 0x10; "." and
// ".." come with 0x10 as DOS gives them. A symbolic link comes as what it points at (a dangling
// one not at all), marked as a link.
std::vector<FindEntry> find_files(std::string_view dos_pattern, uint16_t attribute_mask);

// Free bytes and allocation unit of the file system holding the path (or the nearest existing
// directory above it); nothing when it cannot be measured.
std::optional<uint64_t> free_space(std::string_view dos_path);
std::optional<uint32_t> allocation_unit(std::string_view dos_path);

// DOS timestamp <-> local time.
uint32_t dos_timestamp_from_time(int64_t unix_seconds);
int64_t time_from_dos_timestamp(uint32_t dos_timestamp);

}  // namespace oku::platform
