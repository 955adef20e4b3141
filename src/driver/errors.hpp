// Every way a run ends: the fatal errors with their messages and exit codes, the exit handler
// that cleans up at every end, the break handler, and the runner for command lines.
//
// fatal_error never returns: it prints its message and throws RunEnd, which only the entry
// catches; the entry then runs the exit handler. The answer Quit and a break end the run the
// same way.
#pragma once

#include <cstdarg>
#include <string>

namespace oku {

struct Run;

// Thrown to end the run; carries the exit code.
struct RunEnd {
    int code;
};

// The fatal messages. Each has its format and its exit code; the code is chosen by the message
// (its identity), never by its wording.
enum class Fatal {
    OutOfMemory,
    SignalFailed,
    NoHelp,
    ArgTableOverflow,
    ArchiveNameMissing,
    PasswordMissing,
    MissingFilename,
    InvalidDate,
    NoStrings,
    CantUseTestLevel,
    InvalidSwitch,
    CantOpen,
    DiskFull,
    HeaderCrcError,
    EnvelopeViolated,
    CantFindRestart,
    FoundErrors,
    NotAnArchive,
    BadHeader,
    UnexpectedEnd,
    InvalidCommentHeader,
    InvalidVolumeSequence,
    CantSeek,
    InvalidParameterString,
    ProgramDamaged,
    ProgramUnchecked,
};

const char* fatal_format(Fatal message);
int exit_code_for_message(Fatal message);

// Prints the message and ends the run; a pending break ends it as a break instead.
[[noreturn]] void fatal_error(Run& run, Fatal message, ...);

// A counted error: the error count goes up and the exit code is set while it is still 0.
void count_error(Run& run, int code);

// Runs at every end of the run: closes the streams, deletes a partly written output file,
// gives standard output back to the terminal after -*, prints the ticks line of -ht.
void exit_handler(Run& run);

// Acts on a break: with break_pass_through the process ends at once by the signal's default
// action; otherwise "Break signaled!" and the run ends with exit code 2.
[[noreturn]] void break_handler(Run& run);

// Runs a command line through /bin/sh, the user's text as one argument; its result is not
// looked at.
void run_dos_command(Run& run, const std::string& command_line);

// Waits about n seconds (a break ends the wait and the run).
void delay_seconds(Run& run, int seconds);

// printf-style formatting into a string that grows to fit.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, va_list args);

}  // namespace oku
