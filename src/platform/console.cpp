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

volatile std::sig_atomic_t g_break = 0;
struct sigaction g_saved_int {};
struct sigaction g_saved_term {};
bool g_installed = false;

extern "C" void on_break_signal(int) { g_break = 1; }

// Reads one byte; KEY_END_OF_INPUT or KEY_INTERRUPTED otherwise.
int read_one(int fd) {
    unsigned char c = 0;
    for (;;) {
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

bool wait_ready(int fd, bool for_writing) {
    sigset_t breaks, previous;
    sigemptyset(&breaks);
    sigaddset(&breaks, SIGINT);
    sigaddset(&breaks, SIGTERM);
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
    const int64_t end_ms = static_cast<int64_t>(deadline.tv_sec) * 1000 + deadline.tv_nsec / 1000000 + timeout_ms;
    for (;;) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t left = end_ms - (static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        if (left < 0) return false;
        pollfd p {fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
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
        if (line.size() < max_chars || (c == '\r' && line.size() == max_chars))
            line.push_back(static_cast<char>(c));
    }
}

void flush_keys(Keyboard& k) {
    if (k.is_terminal) ::tcflush(k.fd, TCIFLUSH);
}

void install_break_handlers() {
    g_break = 0;
    struct sigaction sa {};
    sa.sa_handler = on_break_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the break is acted on
    ::sigaction(SIGINT, &sa, &g_saved_int);
    ::sigaction(SIGTERM, &sa, &g_saved_term);
    g_installed = true;
}

void restore_break_handlers() {
    if (!g_installed) return;
    ::sigaction(SIGINT, &g_saved_int, nullptr);
    ::sigaction(SIGTERM, &g_saved_term, nullptr);
    g_installed = false;
    g_break = 0;
}

bool break_pending() { return g_break != 0; }

void ignore_breaks() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void raise_default_break() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::raise(SIGINT);
    ::_exit(130);
}

}  // namespace oku::platform
