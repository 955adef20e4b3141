// Fuzz target: one whole listing run of the program on arbitrary bytes as the archive file.
// The first byte chooses the switches (list_fuzz_case.hpp); the rest is the file.
// Build with ./dev.sh fuzz (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/entry.hpp"
#include "list_fuzz_case.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string dir = [] {
        char templ[] = "/tmp/oku-fuzz-XXXXXX";
        return std::string(::mkdtemp(templ));
    }();
    const std::string path = dir + "/FUZZ.OKU";
    const std::string_view archive = okufuzz::list_fuzz_archive({reinterpret_cast<const char*>(data), size});
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) std::abort();
    if (!archive.empty() && ::write(fd, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size()))
        std::abort();
    ::close(fd);

    static const int null_fd = ::open("/dev/null", O_RDWR);
    oku::RunIo io;
    io.in_fd = null_fd;
    io.out_fd = null_fd;
    io.err_fd = null_fd;
    io.getenv = [](const std::string&) { return std::optional<std::string>(); };
    const int code = oku::run_program(okufuzz::list_fuzz_args(data[0], path), io);
    if (!okufuzz::list_fuzz_exit_code_allowed(code)) std::abort();
    return 0;
}
