// Shared pieces of the benchmarks that time whole programs: a temporary directory, files, and
// running a program with a clean environment and measuring its wall time.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace okubench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files under root that hold something (symbolic links not followed, directories
// that cannot be read passed over), in sorted path order: the benchmarks' data, the same on every
// run of one machine.
inline std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) > 0) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A temporary directory, removed with everything in it at the end.
struct TempDir {
    fs::path path;
    explicit TempDir(const char* prefix = "oku_bench") {
        std::string templ = (fs::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path = templ;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

struct Outcome {
    int exit_code = -1;  // -1 when it did not end normally
    double seconds = 0;
};

// Runs a program (found by its path, or by PATH when it has no '/') with a clean environment,
// standard input from in_path, standard output to out_path and standard error to err_path, in
// the current directory; returns its exit code and the elapsed time.
inline Outcome run_program(const std::vector<std::string>& args, const char* out_path = "/dev/null",
                           const char* err_path = "/dev/null", const char* in_path = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char path_var[] = "PATH=/usr/bin:/bin";
    char locale_var[] = "LC_ALL=C";
    char* envp[] = {path_var, locale_var, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);

    Outcome outcome;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int failed = args[0].find('/') == std::string::npos
                           ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp)
                           : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

// Files under /usr/share and /usr/lib, in the order of their paths, until size bytes are gathered.
inline std::string gather_corpus(std::size_t size) {
    std::vector<fs::path> files;
    for (const char* root : {"/usr/share", "/usr/lib"}) {
        const std::vector<fs::path> under = files_under(root);
        files.insert(files.end(), under.begin(), under.end());
    }
    std::sort(files.begin(), files.end());
    std::string corpus;
    corpus.reserve(size);
    for (const fs::path& f : files) {
        if (corpus.size() >= size) break;
        corpus += read_file(f).substr(0, size - corpus.size());
    }
    return corpus;
}

}  // namespace okubench
