// The end of every run, whatever ended it.
#pragma once

namespace oku {

struct Run;

// Runs at every end of the run: closes the streams, gives up the member in progress (Run::member:
// its partly written file is deleted, a member waiting for its next volume keeps its parts), gives
// standard output back to the terminal after -*, prints the ticks line of -ht.
void exit_handler(Run& run);

}  // namespace oku
