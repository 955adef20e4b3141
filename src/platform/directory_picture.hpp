// What one reading of a directory found, kept so that names can be found whatever their case
// without reading the directory again for every name.
//
// The program upper-cases names as DOS does, and a name it writes or looks for may stand in the
// directory in another case. A picture holds the names the directory had when it was read, by their
// case key (the upper case of the name in the run's code page when it is UTF-8 that the code page
// can hold, else of its bytes); among several names with one key the first in byte order wins, so
// the choice does not depend on the directory's order. The names the program makes afterwards are
// added as a hash of their key only, so that a run that extracts many files keeps a few bytes for
// each; a name that meets such a hash is looked for in the directory itself.
//
// A picture stays good while its directory keeps its modification time and the run keeps its code
// page; the program's own creations and removals are added to it (note_in_picture), and the time the
// directory has at the next look after them is taken as theirs, so extracting many files into one
// directory reads it once. A change that another process makes between the look before one of the
// program's own changes and the look after it is not seen until the directory changes again.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oku::platform {

// A set of 64-bit hashes by open addressing: eight bytes a slot, at most half of them used.
struct KeyHashes {
    std::vector<uint64_t> slots;
    std::size_t count = 0;
};

struct DirectoryPicture {
    bool taken = false;       // the directory has been read
    bool own_change = false;  // the program changed it since the last look
    timespec modified{};      // its modification time at the last look
    int code_page = 0;        // the code page the case keys were made in
    std::unordered_map<std::string, std::string> found;  // case key -> spelling, when it was read
    KeyHashes made;           // the case keys of the names the program made since
};

// The key two names share when they are the same name ignoring case.
std::string case_key(std::string_view name);

// True when the picture still shows the directory whose fstat or stat gave st (a look at it).
bool picture_is_current(DirectoryPicture& p, const struct stat& st);

// Reads the directory open as dir_fd into the picture (st: its state, taken just before). False
// when it cannot be read (the picture is then empty and not current).
bool take_picture(DirectoryPicture& p, int dir_fd, const struct stat& st);

// The spelling in the directory open as dir_fd, whose picture p is current, that equals name
// ignoring case; "" when there is none.
std::string spelling_in(const DirectoryPicture& p, int dir_fd, std::string_view name);

// The program made (present) or removed the name in the directory.
void note_in_picture(DirectoryPicture& p, std::string_view name, bool present);

}  // namespace oku::platform
