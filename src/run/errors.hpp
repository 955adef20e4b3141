// Every way a run ends: the fatal errors with their messages and exit codes, counted errors, and
// the break handler.
//
// A run ends in one way: end_run throws a RunEnd, which only the entry catches. It carries the exit
// code and what the run shows as it ends (a fatal message, "Break signaled!", or nothing); the
// entry shows it (console/console.hpp: show_run_end) and then runs the exit handler. fatal_error,
// the answer Quit and a break all end the run so. Everything else that stops early (a no at a
// listing pause) is a value returned to the code that acts on it.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/file.hpp"

namespace oku {

struct Run;

// What a run ended by a break shows.
constexpr std::string_view BREAK_TEXT = "Break signaled!";

// Thrown to end the run. The only exception that ends a run: it is thrown by end_run alone.
struct RunEnd {
    enum class Shown {
        Nothing,  // Quit, or a break whose output has no reader left
        Fatal,    // a fatal message: message is its text
        Break,    // BREAK_TEXT
    };
    int code;
    Shown shown = Shown::Nothing;
    std::string message = {};
};

// Ends the run with the exit code, showing nothing.
[[noreturn]] void end_run(int exit_code);
// Ends the run as end says.
[[noreturn]] void end_run(RunEnd end);

// The fatal messages, in three kinds by what they show: nothing but their text (Fatal), a text
// such as a name, switch or date (FatalText), or a number (FatalNumber). Each kind has its own
// fatal_error, so a message given the wrong kind or number of values does not compile. Every
// message has its exit code, chosen by the message (its identity), never by its wording.
enum class Fatal {
    OutOfMemory,
    SignalFailed,
    NoHelp,
    ArgTableOverflow,
    ArchiveNameMissing,
    PasswordMissing,
    NoStrings,
    DiskFull,
    HeaderCrcError,
    EnvelopeViolated,
    BadHeader,
    UnexpectedEnd,
    InvalidCommentHeader,
    InvalidVolumeSequence,
};

enum class FatalText {
    MissingFilename,
    InvalidDate,
    CantUseTestLevel,
    InvalidSwitch,
    CantOpen,
    CantFindRestart,
    NotAnArchive,
    InvalidParameterString,
    ProgramDamaged,
    ProgramUnchecked,
    UnknownCodePage,
    JsonNotForCommand,
    BadThreadCount,
};

enum class FatalNumber {
    FoundErrors,
    CantSeek,
};

// The message's text as the run shows it (before names in it are made safe to show).
std::string fatal_text(Fatal message);
std::string fatal_text(FatalText message, std::string_view text);
std::string fatal_text(FatalNumber message, long number);

int exit_code_for_message(Fatal message);
int exit_code_for_message(FatalText message);
int exit_code_for_message(FatalNumber message);

// Prints the message and ends the run; a pending break ends it as a break instead.
[[noreturn]] void fatal_error(Run& run, Fatal message);
[[noreturn]] void fatal_error(Run& run, FatalText message, std::string_view text);
[[noreturn]] void fatal_error(Run& run, FatalNumber message, long number);

// Opens a file for the run's own reading (switch file, list files) or ends the run with
// "Can't open %s" (or with the break that ended the open).
void open_or_fail(Run& run, platform::File& f, const std::string& path, std::string_view mode);

// A counted error: the error count goes up and the exit code becomes code while it is still 0
// (code 0 leaves it alone; the end of the run then gives "Found %5d error(s)!" with 2). Every
// counted error of the program goes through here or through count_error_replacing_code.
void count_error(Run& run, int code = 0);
// A counted error whose exit code replaces any set before: a violated envelope (4) and an
// archive name that matches no file (6).
void count_error_replacing_code(Run& run, int code);

// Acts on a break: with break_pass_through the process ends at once by the signal's default
// action (the temporary file of B is deleted first, nothing else is cleaned up); otherwise
// "Break signaled!" and the run ends with exit code 2. A break that is a closed output (a write
// found its reader gone) ends the run with exit code 2 and no message.
[[noreturn]] void break_handler(Run& run);


// printf-style formatting into a string that grows to fit.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, va_list args);

}  // namespace oku
