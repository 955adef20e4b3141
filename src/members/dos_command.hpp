// Commands run through the shell.
#pragma once

#include <string>

namespace oku {

struct Run;

// Runs a command line through /bin/sh, the user's text as one argument; its result is not
// looked at. A SIGTERM or SIGHUP while it runs is passed on to it and then ends the run as a
// break; a Ctrl-C (which the command has had too) ends the process by SIGINT, once the
// temporary file of B is deleted.
void run_dos_command(Run& run, const std::string& command_line);

}  // namespace oku
