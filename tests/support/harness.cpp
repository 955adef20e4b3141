// Test support over fork/exec, pipes and poll.
#include "support/harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "driver/version.hpp"

namespace okutest {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "oku-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and directories must be removable.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    const std::size_t env_start = strings.size();
    // The fixed variables, unless the caller gives its own value (a test of another locale).
    for (const std::string fixed : {"PATH=/usr/bin:/bin", "TZ=UTC", "LC_ALL=C"})
        if (env.count(fixed.substr(0, fixed.find('='))) == 0) strings.push_back(fixed);
    if (const char* home = std::getenv("HOME"); home != nullptr && env.count("HOME") == 0)
        strings.push_back(std::string("HOME=") + home);
    // A sanitizer's options reach the program too, so that a report there fails as one here does.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name); value != nullptr && env.count(name) == 0)
            strings.push_back(std::string(name) + "=" + value);
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
    for (std::size_t i = 0; i < strings.size(); ++i) (i < env_start ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
}

namespace {

using Clock = std::chrono::steady_clock;

// The three pipes of a run; an end is -1 once closed (or when there is no such pipe).
struct RunPipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
};

RunPipes open_pipes(bool piped_input) {
    RunPipes pipes;
    if (piped_input && ::pipe2(pipes.in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(pipes.out, O_CLOEXEC) != 0 || ::pipe2(pipes.err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    return pipes;
}

// In the child after fork: its standard streams, no controlling terminal, the signals, limits and
// privileges asked for, the working directory, then the program. Never returns.
[[noreturn]] void become_program(const std::string& program, const ExecVectors& exec, const RunPipes& pipes,
                                 bool piped_input, const ProcessOptions& options) {
    if (piped_input) {
        ::dup2(pipes.in[0], 0);
    } else {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, 0);
    }
    ::dup2(pipes.out[1], 1);
    ::dup2(pipes.err[1], 2);
    for (const int fd : options.closed_fds) ::close(fd);
    ::setsid();  // no controlling terminal: the program sees what CI sees
    // The signals as a shell gives them, not as the test runner was started (nohup, a
    // runner that ignores SIGPIPE).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (options.file_size_limit > 0) {
        const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (options.without_file_privileges) {
        // Dropped from the bounding set, they are not given back by execve (the drop fails,
        // harmlessly, for a user who has no capabilities to lose).
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_LINUX_IMMUTABLE})
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    }
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), exec.argv.data(), exec.envp.data());
    ::_exit(127);
}

// The program's standard input as the parent writes it.
struct InputFeed {
    std::string data;
    std::size_t written = 0;
    int fd = -1;    // the write end, while there is more to write
    int held = -1;  // the write end kept open so that the input never ends

    bool pending() const { return fd >= 0 && written < data.size(); }
};

InputFeed start_input(const RunPipes& pipes, bool piped_input, const ProcessOptions& options) {
    InputFeed feed;
    if (!piped_input) return feed;
    ::close(pipes.in[0]);
    feed.fd = pipes.in[1];
    feed.data = options.stdin_data.value_or("");
    ::fcntl(feed.fd, F_SETFL, O_NONBLOCK);
    if (options.hold_stdin_open) feed.held = ::dup(feed.fd);
    if (feed.data.empty()) {
        ::close(feed.fd);
        feed.fd = -1;
    }
    return feed;
}

// Writes what the pipe takes; the write end is closed once all is written or writing fails.
void write_input(InputFeed& feed) {
    const ssize_t w = ::write(feed.fd, feed.data.data() + feed.written, feed.data.size() - feed.written);
    if (w > 0) feed.written += static_cast<std::size_t>(w);
    if (w < 0 || feed.written == feed.data.size()) {
        ::close(feed.fd);
        feed.fd = -1;
    }
}

// The signal the options ask for, sent once: after a delay, or once a file has reached its size or
// the program has read enough (looked at about every millisecond).
struct PlannedSignal {
    pid_t pid = -1;
    Clock::time_point start;
    std::string io_path;        // the program's /proc/PID/io
    bool by_condition = false;
    bool sent = false;
};

PlannedSignal plan_signal(const ProcessOptions& options, pid_t pid) {
    PlannedSignal s;
    s.pid = pid;
    s.start = Clock::now();
    s.by_condition = !options.signal_when_file.empty() || options.signal_when_read > 0;
    s.sent = options.signal_after_ms <= 0 && !s.by_condition;
    s.io_path = "/proc/" + std::to_string(pid) + "/io";
    return s;
}

// The file to wait for has reached its size, or the program has read enough.
bool signal_condition_met(const PlannedSignal& s, const ProcessOptions& options) {
    if (options.signal_when_read > 0) {
        std::ifstream io(s.io_path);
        std::string key;
        long long value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value >= options.signal_when_read;
        return false;
    }
    struct stat st {};
    return ::stat(options.signal_when_file.c_str(), &st) == 0 && st.st_size >= options.signal_when_size;
}

// Sends the signal when it is due; returns the wait, at most wait_ms, until it should be looked at
// again.
int send_signal_when_due(PlannedSignal& s, const ProcessOptions& options, Clock::time_point now, int wait_ms) {
    if (s.sent) return wait_ms;
    if (s.by_condition) {
        if (!signal_condition_met(s, options)) return std::min(wait_ms, 1);
    } else {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.start).count();
        if (since < options.signal_after_ms) return std::min(wait_ms, static_cast<int>(options.signal_after_ms - since));
    }
    ::kill(s.pid, options.signal_number);
    s.sent = true;
    return wait_ms;
}

// The program's standard output and error as the parent reads them. A reader that takes only so
// many bytes closes its end once it has them (at once for 0).
struct OutputReaders {
    int out = -1;
    int err = -1;
    int open = 0;  // the ends still read (an unread standard output is not counted)
    long long out_limit = -1;
    long long err_limit = -1;

    void close(int& fd) {
        ::close(fd);
        fd = -1;
        --open;
    }
};

OutputReaders start_readers(const RunPipes& pipes, const ProcessOptions& options) {
    OutputReaders r;
    r.out = pipes.out[0];
    r.err = pipes.err[0];
    r.open = options.unread_stdout ? 1 : 2;
    r.out_limit = options.stdout_read_limit;
    r.err_limit = options.stderr_read_limit;
    if (options.stdout_read_limit == 0 && !options.unread_stdout) r.close(r.out);
    if (options.stderr_read_limit == 0) r.close(r.err);
    return r;
}

void read_output(OutputReaders& readers, int fd, ProcessResult& result) {
    char buf[4096];
    const bool is_out = fd == readers.out;
    std::string& dest = is_out ? result.out : result.err;
    const long long limit = is_out ? readers.out_limit : readers.err_limit;
    std::size_t want = sizeof buf;
    if (limit > 0) want = std::min(want, static_cast<std::size_t>(limit) - dest.size());
    const ssize_t r = ::read(fd, buf, want);
    if (r > 0) dest.append(buf, static_cast<std::size_t>(r));
    if (r <= 0 || (limit > 0 && dest.size() >= static_cast<std::size_t>(limit)))
        readers.close(is_out ? readers.out : readers.err);
}

// Feeds the input, reads the output and sends the planned signal until the program has closed
// its output and taken its input; false when the deadline passed first.
bool exchange(InputFeed& feed, OutputReaders& readers, PlannedSignal& signal, const ProcessOptions& options,
              ProcessResult& result) {
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
    while (readers.open > 0 || feed.pending()) {
        pollfd fds[3];
        int n = 0;
        if (readers.out >= 0 && !options.unread_stdout) fds[n++] = {readers.out, POLLIN, 0};
        if (readers.err >= 0) fds[n++] = {readers.err, POLLIN, 0};
        if (feed.fd >= 0) fds[n++] = {feed.fd, POLLOUT, 0};
        if (n == 0) break;
        const auto now = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) return false;
        const int wait_ms = send_signal_when_due(signal, options, now, static_cast<int>(left.count()));
        if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == feed.fd) {
                write_input(feed);
            } else {
                read_output(readers, fds[i].fd, result);
            }
        }
    }
    return true;
}

// What a standard output that nobody read holds now that the program has ended.
void take_unread_output(int fd, ProcessResult& result) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t r; (r = ::read(fd, buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<std::size_t>(r));
}

int exit_code_of(int status, bool timed_out) {
    if (timed_out) return -2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    const bool piped_input = options.stdin_data || options.hold_stdin_open;
    const RunPipes pipes = open_pipes(piped_input);
    const ExecVectors exec(program, args, options.env);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) become_program(program, exec, pipes, piped_input, options);
    ::close(pipes.out[1]);
    ::close(pipes.err[1]);

    InputFeed feed = start_input(pipes, piped_input, options);
    PlannedSignal signal = plan_signal(options, pid);
    ProcessResult result;
    OutputReaders readers = start_readers(pipes, options);
    const bool timed_out = !exchange(feed, readers, signal, options, result);

    if (feed.fd >= 0) ::close(feed.fd);
    if (feed.held >= 0) ::close(feed.held);
    if (timed_out) ::kill(pid, SIGKILL);
    if (options.unread_stdout && readers.out >= 0) take_unread_output(readers.out, result);
    if (readers.out >= 0) ::close(readers.out);
    if (readers.err >= 0) ::close(readers.err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = exit_code_of(status, timed_out);
    return result;
}

std::vector<std::string> temporary_files(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(".oku-", 0) == 0 && name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0)
            found.push_back(it->path().string());
    }
    return found;
}

ProcessResult run_oku(const std::vector<std::string>& args, const ProcessOptions& options) {
    return run_process(OKU_BINARY, args, options);
}

std::vector<std::string> processed_archives(const std::string& out) {
    std::vector<std::string> names;
    const std::regex line("Processing archive: (.*)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

std::string banner() {
    return std::string(oku::PROGRAM_NAME) + " " + oku::PROGRAM_VERSION + "  Extract-only archive reader  " +
           oku::RELEASE_DATE + "\n";
}

}  // namespace okutest
