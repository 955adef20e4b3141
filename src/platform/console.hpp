// The keyboard and the break signal.
//
// The keyboard is standard input: when it is a terminal, keys are read one at a time without
// echo (the terminal is put in non-canonical mode only for the read, with signals kept, so
// Ctrl-C still arrives as SIGINT) and lines are read in the terminal's own line mode; when it is
// redirected, keys and lines are bytes of the file or pipe, and the end of input is reported
// instead of waiting. Ctrl-C (SIGINT) and SIGTERM only set a flag; the program acts on it at
// its polling points.
#pragma once

#include <string>

namespace oku::platform {

struct Keyboard {
    int fd = 0;
    bool is_terminal = false;
};

void keyboard_attach(Keyboard& k, int fd);

// Results of the reads besides a byte.
constexpr int KEY_END_OF_INPUT = -1;
constexpr int KEY_INTERRUPTED = -2;

// One key without echo; a byte, KEY_END_OF_INPUT, or KEY_INTERRUPTED when a break arrived.
int read_key(Keyboard& k);
// One line without its LF (a CR before the LF is dropped); at most max_chars characters are
// kept. KEY_END_OF_INPUT when the input ends before a LF, KEY_INTERRUPTED on a break, else 0.
int read_line(Keyboard& k, std::string& line, std::size_t max_chars);
// Drops the keys waiting on a terminal.
void flush_keys(Keyboard& k);

// Waits until the descriptor can be read (or its end has come) or written, or a break arrives:
// false on a break. The break signals are blocked while the flag is tested and unblocked
// atomically by the wait, so a break that comes just before the wait still ends it.
bool wait_ready(int fd, bool for_writing);
// Waits at most timeout_ms for the descriptor to take more bytes, whatever the break flag says
// (the last messages of a run that a break ends); false when it does not.
bool wait_writable_for(int fd, int timeout_ms);

// Break signals: SIGINT and SIGTERM set a flag. install saves the previous handlers, restore
// puts them back (so that runs inside one test process leave nothing behind).
void install_break_handlers();
void restore_break_handlers();
bool break_pending();
// From now on breaks are ignored (a second break during clean-up has no effect).
void ignore_breaks();
// Ends the process at once by the default action of the interrupt signal.
[[noreturn]] void raise_default_break();

}  // namespace oku::platform
