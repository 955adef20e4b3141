// Fuzz target: one whole listing run of the program on arbitrary bytes as the archive file.
// The first byte chooses the switches (recovery mode, the verbose listing); the rest is the file.
// Build with ./dev.sh fuzz (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string dir = [] {
        char templ[] = "/tmp/oku-fuzz-XXXXXX";
        return std::string(::mkdtemp(templ));
    }();
    const std::string path = dir + "/FUZZ.OKU";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (size > 1 && ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    ::close(fd);

    std::vector<std::string> args;
    if (data[0] & 1) args.push_back("-jr");
    if (data[0] & 4) args.push_back("-v");
    if (data[0] & 8) args.push_back("-y");
    args.push_back((data[0] & 2) ? "v" : "l");
    args.push_back(path);

    static const int null_fd = ::open("/dev/null", O_RDWR);
    oku::RunIo io;
    io.in_fd = null_fd;
    io.out_fd = null_fd;
    io.err_fd = null_fd;
    io.getenv = [](const std::string&) { return std::optional<std::string>(); };
    const int code = oku::run_program(args, io);
    // Damage may end a run in many ways, but only with the codes a listing can give (4: the
    // archive says it is secured and its envelope does not hold).
    if (code < 0 || code > 6 || code == 5) std::abort();
    return 0;
}
