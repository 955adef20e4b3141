// Process services over POSIX calls.
#include "platform/process.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace oku::platform {

bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so the new one is fd itself. Not close-on-exec:
        // the commands the program runs get them as their standard streams too.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

std::optional<std::string> get_environment(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

namespace {

// Waits for the child to end. A SIGTERM or SIGHUP that arrives meanwhile is passed on to it (a
// Ctrl-C has reached it from the terminal already). The break signals are blocked on entry and
// let in only while the wait sleeps, so that none slips in between a look at the flag and the
// sleep; the sleep ends when the child does (its process descriptor becomes readable), or on a
// break. Without process descriptors (kernels before 5.3), waitpid with the breaks let in.
// Returns the wait status, or -1.
int wait_passing_breaks(pid_t pid, const sigset_t& let_in) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const sigset_t breaks = break_signal_set();
    int passed = 0;  // the signal given to the child last
    int status = -1;
    for (;;) {
        if (const int signal = break_to_pass_on(); signal != 0 && signal != passed) {
            ::kill(pid, signal);
            passed = signal;
        }
        pid_t r = 0;
        if (pidfd >= 0) {
            r = ::waitpid(pid, &status, WNOHANG);
            if (r == 0) {
                pollfd p {pidfd, POLLIN, 0};
                ::ppoll(&p, 1, nullptr, &let_in);
                continue;
            }
        } else {
            ::sigprocmask(SIG_SETMASK, &let_in, nullptr);
            r = ::waitpid(pid, &status, 0);
            ::sigprocmask(SIG_BLOCK, &breaks, nullptr);
        }
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            status = -1;
            break;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return status;
}

}  // namespace

int run_shell_command(const std::string& command, int in_fd, int out_fd, int err_fd) {
    const sigset_t breaks = break_signal_set();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &breaks, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child gets the run's descriptors as its standard ones, and the signals the
        // program changed at their default action, none of them blocked.
        if (in_fd != 0) ::dup2(in_fd, 0);
        if (out_fd != 1) ::dup2(out_fd, 1);
        if (err_fd != 2) ::dup2(err_fd, 2);
        reset_signals_for_command();
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int status = pid < 0 ? -1 : wait_passing_breaks(pid, previous);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (status == -1) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

std::thread start_thread_without_signals(std::function<void()> body) {
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread t;
    try {
        t = std::thread(std::move(body));
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return t;
}

uint32_t time_of_day_hundredths() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t t = ts.tv_sec;
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return static_cast<uint32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 100 +
                                 ts.tv_nsec / 10000000);
}

LocalTime local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool sleep_hundredths(uint32_t hundredths) {
    for (uint32_t i = 0; i < hundredths; ++i) {
        if (break_pending()) return false;
        timespec ts {0, 10'000'000};
        ::nanosleep(&ts, nullptr);
    }
    return !break_pending();
}

MemoryFigures memory_figures() {
    MemoryFigures m;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long size = 0, resident = 0;
        if (std::fscanf(f, "%lu %lu", &size, &resident) == 2)
            m.resident_kib = static_cast<uint64_t>(resident) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) / 1024;
        std::fclose(f);
    }
    m.heap_bytes = ::mallinfo2().uordblks;
    return m;
}

std::string own_executable_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace oku::platform
