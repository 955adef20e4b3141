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
    for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
    for (std::size_t i = 0; i < strings.size(); ++i) (i < env_start ? argv : envp).push_back(strings[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    const bool piped_input = options.stdin_data || options.hold_stdin_open;
    if (piped_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    const ExecVectors exec(program, args, options.env);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (piped_input) {
            ::dup2(in_pipe[0], 0);
        } else {
            const int null_fd = ::open("/dev/null", O_RDONLY);
            ::dup2(null_fd, 0);
        }
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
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
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    std::string to_write;
    int held_input = -1;  // the write end kept open so that the input never ends
    if (piped_input) {
        ::close(in_pipe[0]);
        to_write = options.stdin_data.value_or("");
        ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
        if (options.hold_stdin_open) held_input = ::dup(in_pipe[1]);
        if (to_write.empty()) {
            ::close(in_pipe[1]);
            in_pipe[1] = -1;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const bool by_condition = !options.signal_when_file.empty() || options.signal_when_read > 0;
    bool signalled = options.signal_after_ms <= 0 && !by_condition;
    // The file to wait for has reached its size, or the program has read enough (looked at
    // about every millisecond).
    const std::string io_path = "/proc/" + std::to_string(pid) + "/io";
    const auto ready = [&options, &io_path]() {
        if (options.signal_when_read > 0) {
            std::ifstream io(io_path);
            std::string key;
            long long value = 0;
            while (io >> key >> value)
                if (key == "rchar:") return value >= options.signal_when_read;
            return false;
        }
        struct stat st {};
        return ::stat(options.signal_when_file.c_str(), &st) == 0 && st.st_size >= options.signal_when_size;
    };

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    int open_fds = options.unread_stdout ? 1 : 2;
    // A reader that takes only so many bytes closes its end once it has them (at once for 0).
    const auto read_limit = [&](int fd) { return fd == out_pipe[0] ? options.stdout_read_limit : options.stderr_read_limit; };
    const auto close_reader = [&](int& fd) {
        ::close(fd);
        fd = -1;
        --open_fds;
    };
    if (options.stdout_read_limit == 0 && !options.unread_stdout) close_reader(out_pipe[0]);
    if (options.stderr_read_limit == 0) close_reader(err_pipe[0]);
    std::size_t written = 0;
    bool timed_out = false;
    while (open_fds > 0 || (in_pipe[1] >= 0 && written < to_write.size())) {
        pollfd fds[3];
        int n = 0;
        if (out_pipe[0] >= 0 && !options.unread_stdout) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_pipe[0] >= 0) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
        if (n == 0) break;
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        int wait_ms = static_cast<int>(left.count());
        if (!signalled && by_condition) {
            if (ready()) {
                ::kill(pid, options.signal_number);
                signalled = true;
            } else {
                wait_ms = std::min(wait_ms, 1);
            }
        } else if (!signalled) {
            const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            if (since >= options.signal_after_ms) {
                ::kill(pid, options.signal_number);
                signalled = true;
            } else {
                wait_ms = std::min(wait_ms, static_cast<int>(options.signal_after_ms - since));
            }
        }
        if (::poll(fds, static_cast<nfds_t>(n), wait_ms) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_pipe[1]) {
                const ssize_t w = ::write(in_pipe[1], to_write.data() + written, to_write.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                if (w < 0 || written == to_write.size()) {
                    ::close(in_pipe[1]);
                    in_pipe[1] = -1;
                }
                continue;
            }
            char buf[4096];
            const bool is_out = fds[i].fd == out_pipe[0];
            std::string& dest = is_out ? result.out : result.err;
            const long long limit = read_limit(fds[i].fd);
            std::size_t want = sizeof buf;
            if (limit > 0) want = std::min(want, static_cast<std::size_t>(limit) - dest.size());
            const ssize_t r = ::read(fds[i].fd, buf, want);
            if (r > 0) dest.append(buf, static_cast<std::size_t>(r));
            if (r <= 0 || (limit > 0 && dest.size() >= static_cast<std::size_t>(limit)))
                close_reader(is_out ? out_pipe[0] : err_pipe[0]);
        }
    }
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
    if (held_input >= 0) ::close(held_input);
    if (timed_out) ::kill(pid, SIGKILL);
    if (options.unread_stdout && out_pipe[0] >= 0) {
        // What the pipe holds now that the program has ended.
        ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t r; (r = ::read(out_pipe[0], buf, sizeof buf)) > 0;) result.out.append(buf, static_cast<std::size_t>(r));
    }
    if (out_pipe[0] >= 0) ::close(out_pipe[0]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timed_out)
        result.exit_code = -2;
    else if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_code = 128 + WTERMSIG(status);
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
