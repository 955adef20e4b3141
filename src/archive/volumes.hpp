// Sets of volumes: the first archive file found and, with -v, the volumes that follow it, with
// the next-volume question, the bell, and the command run (or the command shell opened) before
// each volume.
#pragma once

#include <string>

namespace oku {

struct Run;

// Processes the archive set that starts with the archive file of that name.
void run_archive_set(Run& run, char command, const std::string& archive_name);

}  // namespace oku
