// Command I.
#include "driver/self_check.hpp"

#include <vector>

#include "console/console.hpp"
#include "format/crc32.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {

int check_program_file(Run& run) {
    const std::string path = platform::own_executable_path();
    platform::File f;
    // An empty path means the executable could not be located; that and a failed open both end the
    // run with CantOpen naming the path.
    if (path.empty() || !platform::open_host_file(f, path, "rb")) fatal_error(run, FatalText::CantOpen, path);
    std::vector<uint8_t> bytes;
    // The whole file is read in 64 KiB chunks until a read returns 0, since the trailer sits at
    // the very end.
    std::vector<uint8_t> chunk(1 << 16);
    for (std::size_t n; (n = platform::read_bytes(f, chunk.data(), chunk.size())) > 0;)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    platform::close_file(f);

    const std::size_t size = bytes.size();
    // For a 100-byte file the magic lies at bytes 88 to 95 and the stored CRC at 96 to 99, and the
    // CRC is computed over bytes 0 to 87; under 12 bytes, or without the magic, gives
    // ProgramUnchecked.
    if (size < SELF_CHECK_TRAILER_SIZE ||
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + size - SELF_CHECK_TRAILER_SIZE,
                         SELF_CHECK_MAGIC.size()) != SELF_CHECK_MAGIC)
        fatal_error(run, FatalText::ProgramUnchecked, path);
    const uint8_t* stored = bytes.data() + size - 4;
    // The top byte is widened before its shift by 24 so a value of 0x80 or more never lands in an
    // int's sign bit.
    const uint32_t expected = stored[0] | (stored[1] << 8) | (stored[2] << 16) | (uint32_t{stored[3]} << 24);
    const uint32_t actual = crc32_of(bytes.data(), size - SELF_CHECK_TRAILER_SIZE);

    write_stdout(run, "Testing " + shown_name(run, path) + "  ");
    if (actual == expected) {
        write_stdout(run, "CRC OK    \n");
    } else {
        write_stdout(run, "CRC error!\n");
        // The CRC error sets exit code 3; FoundErrors then ends the run with the error count.
        count_error(run, 3);
        fatal_error(run, FatalNumber::FoundErrors, run.error_count);
    }
    return run.exit_code;
}

}  // namespace oku
