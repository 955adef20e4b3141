// The pseudo-terminal runner over posix_openpt, fork and poll, and the conversations played on
// it. It relies on two things Linux does: the terminal modes read through the master are the
// slave's, and reading the master fails (EIO) once no process holds the slave, which is how the
// end of the program shows.
#include "support/pty.hpp"
#include "support/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace okutest {
namespace {

using Clock = std::chrono::steady_clock;

// A terminal as a user's shell leaves it: line mode with echo and erase, Ctrl-C as SIGINT,
// CR typed as Enter read as LF, LF written shown as CR LF.
void set_usual_modes(int fd) {
    termios t {};
    if (::tcgetattr(fd, &t) != 0) return;
    t.c_iflag |= ICRNL;
    t.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | IXON);
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ISIG | IEXTEN;
    t.c_cc[VINTR] = 3;
    t.c_cc[VEOF] = 4;
    t.c_cc[VERASE] = 0x7F;
    ::tcsetattr(fd, TCSANOW, &t);
    winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ::ioctl(fd, TIOCSWINSZ, &ws);
}

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

PtyPair open_pty_pair() {
    PtyPair pair;
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name =
        pair.master >= 0 && ::grantpt(pair.master) == 0 && ::unlockpt(pair.master) == 0 ? ::ptsname(pair.master) : nullptr;
    pair.slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (pair.slave < 0) {
        if (pair.master >= 0) ::close(pair.master);
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    return pair;
}

PtyProcess::PtyProcess(const std::vector<std::string>& args, const PtyOptions& options) {
    // The slave is opened here, before fork, so that it is open from the start: a master whose
    // slave was never opened reads as closed.
    const PtyPair pair = open_pty_pair();
    master_ = pair.master;
    const int slave = pair.slave;
    set_usual_modes(slave);

    // Everything the child needs is prepared before fork: after it, only plain system calls.
    const std::string program = OKU_BINARY;
    const ExecVectors exec(program, args, options.env);

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(slave);
        ::close(master_);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A new session whose controlling terminal is the slave: the program is the terminal's
        // foreground process group, so the terminal's Ctrl-C reaches it.
        ::setsid();
        // When the test runs without standard streams the slave may itself be 0, 1 or 2; a
        // copy above them keeps dup2 from being a no-op that leaves close-on-exec set.
        const int tty = slave > 2 ? slave : ::fcntl(slave, F_DUPFD, 3);
        if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(126);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(tty, 2);
        ::close(tty);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        // The test process may ignore or block signals; the program starts as from a shell.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ::close(slave);  // from now on only the program holds it: its end closes the terminal
}

PtyProcess::~PtyProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

bool PtyProcess::read_some(Clock::time_point deadline) {
    if (closed_) return false;
    pollfd p {master_, POLLIN, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return true;  // nothing within the time left
    char buf[4096];
    const ssize_t r = ::read(master_, buf, sizeof buf);
    if (r > 0) {
        raw_.append(buf, static_cast<std::size_t>(r));
        return true;
    }
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closed_ = true;  // EIO (Linux) or end of file: no process holds the slave any more
    return false;
}

std::string PtyProcess::output() const {
    std::string out;
    out.reserve(raw_.size());
    for (std::size_t i = 0; i < raw_.size(); ++i)
        if (!(raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\n')) out.push_back(raw_[i]);
    return out;
}

bool PtyProcess::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::string out = output();
        const auto at = out.find(text, cursor_);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        if (Clock::now() >= deadline || !read_some(deadline)) return false;
    }
}

bool PtyProcess::wait_for_key_reading(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // On Linux the terminal modes asked through the master are those of the slave.
        termios t {};
        if (::tcgetattr(master_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0) return true;
        if (closed_ || Clock::now() >= deadline) return false;
        read_some(std::min(deadline, Clock::now() + std::chrono::milliseconds(1)));
    }
}

void PtyProcess::send(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t w = ::write(master_, keys.data(), keys.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error("cannot write to the pseudo-terminal");
        keys.remove_prefix(static_cast<std::size_t>(w));
    }
}

PtyResult PtyProcess::finish(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && read_some(deadline)) {
    }
    PtyResult result;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            result.output = output();
            return result;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            result.exit_code = -2;
            result.output = output();
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = -1;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
    result.output = output();
    return result;
}

std::string converse(PtyProcess& program, const std::vector<PtyStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PtyStep& step = steps[i];
        const std::string at = "step " + std::to_string(i + 1) + ": ";
        if (!program.wait_for(step.wait))
            return at + "no \"" + visible(step.wait) + "\" in:\n" + visible(program.output());
        if (step.key && !program.wait_for_key_reading())
            return at + "the program reads no key:\n" + visible(program.output());
        program.send(step.keys);
    }
    return "";
}

std::string visible(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n' || (c >= 32 && c < 127)) {
            out.push_back(ch);
        } else {
            out += std::string("<") + HEX[c >> 4] + HEX[c & 15] + ">";
        }
    }
    return out;
}

}  // namespace okutest
