// In-process runs over temporary files.
#include "support/inprocess.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "console/console.hpp"
#include "driver/entry.hpp"

namespace okutest {
namespace {

// Opens the file for reading and writing, creating it or emptying it, so each capture starts with
// no bytes; a failure throws instead of handing back -1.
int open_rw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

// The RunIo's getenv looks names up in the given map only, never in the test process's
// environment; it keeps the map's address, so the map must outlive the RunIo and every use of its
// getenv.
oku::RunIo make_io(int in_fd, int out_fd, int err_fd, const std::map<std::string, std::string>* env) {
    oku::RunIo io;
    io.in_fd = in_fd;
    io.out_fd = out_fd;
    io.err_fd = err_fd;
    io.getenv = [env](const std::string& name) -> std::optional<std::string> {
        const auto it = env->find(name);
        if (it == env->end()) return std::nullopt;
        return it->second;
    };
    return io;
}

}  // namespace

// The environment is moved into the member before make_io takes its address, and the commands are
// attached only after the Run exists; standard input is a file holding stdin_data, so reads reach
// its end rather than wait.
CapturedRun::CapturedRun(const std::string& stdin_data, std::map<std::string, std::string> env)
    : environment(std::move(env)) {
    write_file(dir.file("stdin"), stdin_data);
    in_fd = ::open(dir.file("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    out_fd = open_rw(dir.file("stdout"));
    err_fd = open_rw(dir.file("stderr"));
    run = std::make_unique<oku::Run>(make_io(in_fd, out_fd, err_fd, &environment));
    run->commands = &commands;
}

CapturedRun::~CapturedRun() {
    // The Run goes first, while the descriptors it was given are still open, so it never holds a
    // closed descriptor.
    run.reset();
    ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
}

std::string CapturedRun::out() {
    // Whatever the console still buffers is flushed to the file before the file is read back;
    // without it the latest writes would be missing.
    oku::platform::flush_file(run->console.out);
    return read_file(dir.file("stdout"));
}

std::string CapturedRun::err() {
    oku::platform::flush_file(run->console.err);
    return read_file(dir.file("stderr"));
}

// Only a RunEnd is caught, and it is shown as the program would show it; any other exception
// reaches the caller.
int CapturedRun::ends_with(const std::function<void()>& f) {
    try {
        f();
    } catch (const oku::RunEnd& end) {
        oku::show_run_end(*run, end);
        return end.code;
    }
    return -1;
}

// Each call has its own TempDir: Off turns decoding ahead off, AsItComes turns it on, and
// EveryMember also turns on replay_every_member.
InProcessResult run_in_process(const std::vector<std::string>& args, const std::string& stdin_data,
                               const std::map<std::string, std::string>& env, Ahead ahead) {
    TempDir dir;
    write_file(dir.file("stdin"), stdin_data);
    const int in_fd = ::open(dir.file("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = open_rw(dir.file("stdout"));
    const int err_fd = open_rw(dir.file("stderr"));
    InProcessResult r;
    oku::RunIo io = make_io(in_fd, out_fd, err_fd, &env);
    io.decode_ahead = ahead != Ahead::Off;
    io.replay_every_member = ahead == Ahead::EveryMember;
    const oku::RunOutcome outcome = oku::run_program_outcome(args, io);
    r.exit_code = outcome.exit_code;
    r.members_decoded_ahead = outcome.members_decoded_ahead;
    r.members_streamed = outcome.members_streamed;
    ::close(in_fd);
    ::close(out_fd);
    ::close(err_fd);
    r.out = read_file(dir.file("stdout"));
    r.err = read_file(dir.file("stderr"));
    return r;
}

}  // namespace okutest
