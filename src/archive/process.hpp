// One archive file (one volume) from opening to closing: its name within a volume set, the
// archive header, date and comment, the comment file of -z, every member header dispatched by
// command, the totals and the run's counters.
#pragma once

#include <string>

namespace oku {

struct Run;

// Processes the archive file named by run.set.archive_name (with -v, the volume run.set.volume_number
// of it) with the command letter E, L, P, T or W.
void process_archive(Run& run, char command);

// The number the next volume of the set gets: run.set.volume_number, or 0 past the highest
// number that the name's digits hold.
int next_volume_number(const Run& run);

// The name of volume number n of a set whose volumes replace the last two (or, when the third
// character from the end is a digit, three) characters of the name with the number.
std::string volume_name(const std::string& name, int number);

}  // namespace oku
