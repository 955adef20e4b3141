// Keyboard reads and the break flag over termios, poll and sigaction.
#include "platform/console.hpp"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <csignal>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace oku::platform {
namespace {

// The signal of the pending break (0: none); SIGPIPE when a write found its reader gone.
volatile std::sig_atomic_t g_break = 0;
// Set only by note_output_closed and cleared with g_break; kept apart from g_break so that a later
// break signal, which overwrites g_break, does not hide that the output was lost.
volatile std::sig_atomic_t g_output_closed = 0;

// The signals the break handling changes, with the dispositions they had before.
constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// Ignoring these makes a write to a closed pipe or past the file size limit fail with an error
// (EPIPE, EFBIG) instead of ending the process.
constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};
struct SavedAction {
    int signal;
    struct sigaction action;
};
// Holds every signal of both lists above, so that restore_break_handlers puts back all five
// dispositions that install_break_handlers saved.
SavedAction g_saved[] = {{SIGINT, {}}, {SIGTERM, {}}, {SIGHUP, {}}, {SIGPIPE, {}}, {SIGXFSZ, {}}};
bool g_installed = false;
bool g_hangup_ignored = false;  // SIGHUP was ignored when the run began (nohup)

// Only stores the signal number, which is all a handler may safely do here; a second, different
// break overwrites the first.
extern "C" void on_break_signal(int signal) { g_break = signal; }

// Empty mask and no flags, so without SA_RESTART; the previous action is not kept.
void set_disposition(int signal, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signal, &sa, nullptr);
}

// Reads one byte; KEY_END_OF_INPUT or KEY_INTERRUPTED otherwise.
int read_one(int fd) {
    unsigned char c = 0;
    for (;;) {
        // False here means a break is pending; other errors from poll fall through to the read
        // below.
        if (!wait_ready(fd, false)) return KEY_INTERRUPTED;
        const ssize_t r = ::read(fd, &c, 1);
        if (r == 1) return c;
        if (r == 0) return KEY_END_OF_INPUT;
        if (errno == EINTR) {
            if (g_break) return KEY_INTERRUPTED;
            continue;
        }
        return KEY_END_OF_INPUT;
    }
}

}  // namespace

sigset_t break_signal_set() {
    sigset_t breaks;
    sigemptyset(&breaks);
    for (const int signal : BREAK_SIGNALS) sigaddset(&breaks, signal);
    return breaks;
}

// Breaks stay blocked between the g_break check and ppoll, which unblocks them atomically, so a
// break arriving in that gap interrupts the wait instead of being lost. Returns false only for a
// break; any other poll result ends the wait with true and leaves the error to the caller's read
// or write.
bool wait_ready(int fd, bool for_writing) {
    const sigset_t breaks = break_signal_set();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &breaks, &previous);
    bool ready = true;
    for (;;) {
        if (g_break) {
            ready = false;
            break;
        }
        pollfd p {fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
        if (::ppoll(&p, 1, nullptr, &previous) >= 0 || errno != EINTR) break;
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

bool wait_writable_for(int fd, int timeout_ms) {
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The deadline in monotonic milliseconds: at 10.250 s with a timeout of 500 it is 10750.
    const int64_t end_ms = static_cast<int64_t>(deadline.tv_sec) * 1000 + deadline.tv_nsec / 1000000 + timeout_ms;
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = end_ms - (static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        if (left < 0) return false;
        pollfd p {fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        // A timeout or a real error gives false; EINTR polls again with the time left.
        if (n == 0 || errno != EINTR) return false;
    }
}

void keyboard_attach(Keyboard& k, int fd) {
    k.fd = fd;
    k.is_terminal = ::isatty(fd) == 1;
}

int read_key(Keyboard& k) {
    if (g_break) return KEY_INTERRUPTED;
    if (!k.is_terminal) return read_one(k.fd);
    termios saved {};
    if (::tcgetattr(k.fd, &saved) != 0) return read_one(k.fd);
    termios raw = saved;
    // Raw only for this one byte: no line editing or echo, and Enter reads as '\r' because ICRNL
    // is off; VMIN 1 and VTIME 0 block until one byte comes.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(k.fd, TCSANOW, &raw);
    const int c = read_one(k.fd);
    ::tcsetattr(k.fd, TCSANOW, &saved);
    return c;
}

int read_line(Keyboard& k, std::string& line, std::size_t max_chars) {
    line.clear();
    for (;;) {
        if (g_break) return KEY_INTERRUPTED;
        const int c = read_one(k.fd);
        if (c < 0) return c;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return 0;
        }
        // Bytes past max_chars are dropped while reading on to '\n'; one '\r' just past the limit
        // is kept so the line end is still stripped: with max 3, "abc\r\n" yields "abc".
        if (line.size() < max_chars || (c == '\r' && line.size() == max_chars))
            line.push_back(static_cast<char>(c));
    }
}

void flush_keys(Keyboard& k) {
    if (k.is_terminal) ::tcflush(k.fd, TCIFLUSH);
}

void install_break_handlers() {
    g_break = 0;
    g_output_closed = 0;
    struct sigaction on_break {};
    on_break.sa_handler = on_break_signal;
    on_break.sa_mask = break_signal_set();  // one break at a time in the handler
    on_break.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the break is acted on
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (SavedAction& saved : g_saved) {
        ::sigaction(saved.signal, nullptr, &saved.action);
        // Under nohup SIGHUP stays ignored and gets no break handler below.
        if (saved.signal == SIGHUP) g_hangup_ignored = saved.action.sa_handler == SIG_IGN;
    }
    for (const int signal : BREAK_SIGNALS)
        if (signal != SIGHUP || !g_hangup_ignored) ::sigaction(signal, &on_break, nullptr);
    for (const int signal : IGNORED_SIGNALS) ::sigaction(signal, &ignore, nullptr);
    g_installed = true;
}

void restore_break_handlers() {
    if (!g_installed) return;
    for (const SavedAction& saved : g_saved) ::sigaction(saved.signal, &saved.action, nullptr);
    g_installed = false;
    g_break = 0;
    g_output_closed = 0;
}

bool break_pending() { return g_break != 0; }

bool break_is_interrupt() { return g_break == SIGINT; }

int break_to_pass_on() {
    const int signal = g_break;
    // SIGINT and SIGPIPE are not passed on here; raise_default_break and raise_output_closed end
    // the run for them.
    return signal == SIGTERM || signal == SIGHUP ? signal : 0;
}

void note_output_closed() {
    g_output_closed = 1;
    // Setting g_break too makes every wait and read loop stop as for a break.
    g_break = SIGPIPE;
}

bool output_closed() { return g_output_closed != 0; }

void ignore_breaks() {
    for (const int signal : BREAK_SIGNALS) set_disposition(signal, SIG_IGN);
}

namespace {

// Ends the process by the signal's default action; the exit status a shell would give it when
// the signal does not end the process after all.
[[noreturn]] void raise_default(int signal) {
    // The signal may still be blocked, so it is unblocked before raise; if it does not end the
    // process, the exit status is 128 plus the signal, 130 for SIGINT.
    set_disposition(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

void raise_default_break() { raise_default(SIGINT); }

void raise_output_closed() { raise_default(SIGPIPE); }

// Puts back default dispositions and unblocks breaks for a command the run starts, except SIGHUP,
// which stays ignored when it was at start.
void reset_signals_for_command() {
    for (const SavedAction& saved : g_saved) {
        if (saved.signal == SIGHUP && g_hangup_ignored) continue;
        set_disposition(saved.signal, SIG_DFL);
    }
    const sigset_t breaks = break_signal_set();
    ::sigprocmask(SIG_UNBLOCK, &breaks, nullptr);
}

}  // namespace oku::platform
