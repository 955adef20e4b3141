// Test support: temporary directories, running the real program (or the writer) as a separate
// process with given arguments, environment and standard input, and running it inside a
// pseudo-terminal to answer its prompts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace okutest {

// A fresh directory under the system's temporary directory, removed with its contents.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

struct ProcessResult {
    int exit_code = -1;     // the exit status, or 128 + signal
    std::string out;        // standard output
    std::string err;        // standard error
};

struct ProcessOptions {
    std::string cwd;                              // working directory ("" keeps the test's)
    std::map<std::string, std::string> env;       // added to a clean environment
    std::optional<std::string> stdin_data;        // standard input; /dev/null when absent
    bool hold_stdin_open = false;                 // the input never ends (stdin_data is sent first)
    std::vector<int> closed_fds;                  // standard descriptors (0 to 2) the program
                                                  //   starts without
    bool unread_stdout = false;                   // standard output is a pipe that nobody reads
                                                  //   until the program has ended
    long long stdout_read_limit = -1;             // when 0 or above: only this many bytes of
    long long stderr_read_limit = -1;             //   standard output (error) are read, then the
                                                  //   pipe's reading end is closed, as head -c
                                                  //   closes it
    int signal_after_ms = 0;                      // when above 0: send signal_number once, then
    int signal_number = 15;                       //   go on reading until the program ends
    std::string signal_when_file;                 // when set: send signal_number once this file
    long long signal_when_size = 0;               //   exists and holds at least this many bytes
    long long signal_when_read = 0;               // when above 0: send signal_number once the
                                                  //   program has read this many bytes (its
                                                  //   rchar in /proc/PID/io), wherever from
    long long file_size_limit = 0;                // when above 0: no file written by the program
                                                  //   may grow past this many bytes (RLIMIT_FSIZE;
                                                  //   SIGXFSZ keeps its default action, which the
                                                  //   program itself must keep from killing it)
    bool without_file_privileges = false;         // a run as root loses the capabilities that
                                                  //   pass over file permissions, so that they
                                                  //   bind it as they bind any other user
    int timeout_seconds = 20;
};

// The argument and environment vectors for execve, prepared before fork: the program, its
// arguments, and a clean environment (PATH, TZ=UTC, LC_ALL=C, HOME, the sanitizers' options
// ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS when the test has them, and the given variables,
// which replace the fixed ones of the same name).
struct ExecVectors {
    ExecVectors(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env);
    ExecVectors(const ExecVectors&) = delete;
    ExecVectors& operator=(const ExecVectors&) = delete;
    std::vector<std::string> strings;   // owns the texts argv and envp point into
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The temporary files extraction writes members to before they take their names, below a folder
// (on a file system without unnamed files; elsewhere the files have no name until they take theirs).
std::vector<std::string> temporary_files(const std::string& dir);

// Runs a program with the arguments (argument 0 excluded). The environment holds only PATH,
// HOME, TZ=UTC, the sanitizers' options and the given variables, so OKU_SW of the developer never leaks in; the program
// starts with no signal blocked and the signals it handles (SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// SIGXFSZ) at their default action, whatever the test process was started with.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});
// Runs the real oku binary.
ProcessResult run_oku(const std::vector<std::string>& args, const ProcessOptions& options = {});

// The archives a run's output says it processed ("Processing archive: NAME"), in order.
std::vector<std::string> processed_archives(const std::string& out);

// The banner line every run prints first.
std::string banner();

}  // namespace okutest
