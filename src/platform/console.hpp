// The keyboard and the break signal.
//
// The keyboard is standard input: when it is a terminal, keys are read one at a time without
// echo (the terminal is put in non-canonical mode only for the read, with signals kept, so
// Ctrl-C still arrives as SIGINT) and lines are read in the terminal's own line mode; when it is
// redirected, keys and lines are bytes of the file or pipe, and the end of input is reported
// instead of waiting. Ctrl-C (SIGINT), SIGTERM and SIGHUP only set a flag; the program acts on
// it at its polling points.
#pragma once

#include <signal.h>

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

// Break signals. SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal or session) set the
// break flag; a SIGHUP that the process was started with ignored (nohup) stays ignored. SIGPIPE
// is ignored, so that a write to a pipe or socket whose reader has gone fails with EPIPE (the
// stream layer then reports a closed output, a break of its own), and so is SIGXFSZ, so that a
// write past the file-size limit fails with EFBIG, as on a full disk. install saves the previous
// dispositions and clears the flags; restore puts the dispositions back (so that runs inside
// one test process leave nothing behind).
void install_break_handlers();
void restore_break_handlers();
bool break_pending();
// The pending break is Ctrl-C (SIGINT), which a terminal sends to its whole foreground process
// group: a command the program runs has had it too.
bool break_is_interrupt();
// The signal of the pending break when it is one that is sent to this process, not to its
// process group, and that a command the program runs is to be given too (SIGTERM, SIGHUP);
// 0 otherwise.
int break_to_pass_on();
// A write found the reader of its pipe, FIFO or socket gone: from now on a break is pending,
// and output_closed says that it is this one.
void note_output_closed();
bool output_closed();
// The break signals, which a caller that waits blocks and lets in only while it sleeps.
sigset_t break_signal_set();
// From now on breaks are ignored (a second break during clean-up has no effect).
void ignore_breaks();
// Ends the process at once by the default action of the interrupt signal.
[[noreturn]] void raise_default_break();
// Ends the process by the default action of SIGPIPE, as a program in a pipeline ends when its
// reader has gone.
[[noreturn]] void raise_output_closed();
// In a child process about to run another program: every signal the break handling changed gets
// back its default disposition (a SIGHUP ignored from the start stays ignored), and the break
// signals are unblocked. Only async-signal-safe calls.
void reset_signals_for_command();

}  // namespace oku::platform
