// The run's state: its console is set up from the descriptors it was given.
#include "run/run.hpp"

#include <unistd.h>

#include "platform/process.hpp"

namespace oku {

Run::Run(const RunIo& run_io) : io(run_io) {
    platform::attach_fd(console.out, io.out_fd, false, true);
    platform::attach_fd(console.err, io.err_fd, false, true);
    platform::keyboard_attach(console.keyboard, io.in_fd);
    console.original_out_fd = io.out_fd;
}

Run::~Run() {
    platform::close_file(console.out);
    platform::close_file(console.err);
    if (console.null_fd >= 0) ::close(console.null_fd);
    if (console.terminal_fd >= 0) ::close(console.terminal_fd);
}

std::optional<std::string> run_getenv(const Run& run, const std::string& name) {
    if (run.io.getenv) return run.io.getenv(name);
    return platform::get_environment(name);
}

}  // namespace oku
