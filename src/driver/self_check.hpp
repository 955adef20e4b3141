// Command I: the program checks its own executable file.
//
// After linking, the build appends a trailer to the program file: the 8 bytes "OKUCHECK" and
// the CRC-32 of every byte before the trailer, low byte first. Command I recomputes that CRC
// over the file as it is on disk and compares. A file without the trailer is reported as not
// checkable rather than as intact.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oku {

struct Run;

constexpr std::string_view SELF_CHECK_MAGIC = "OKUCHECK";
constexpr std::size_t SELF_CHECK_TRAILER_SIZE = 12;

// Checks the program file and prints the verdict; returns the run's exit code.
int check_program_file(Run& run);

}  // namespace oku
