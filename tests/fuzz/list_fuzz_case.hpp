// The listing fuzz case: how an input from the fuzzer becomes one whole listing run, and how such
// a run may end. list_fuzz.cpp runs it; fuzz_regressions_test.cpp replays the kept inputs through
// the same decoding.
//
// Input: byte 0 chooses the switches, the rest is the archive file. An empty input is not run.
//   bit 0  -jr (recovery mode)
//   bit 1  command V (else L)
//   bit 2  -v
//   bit 3  -y
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace okufuzz {

// The archive file's bytes: everything after the switch byte (the input is not empty).
inline std::string_view list_fuzz_archive(std::string_view input) { return input.substr(1); }

// The run's arguments for the switch byte, with the archive at archive_path.
inline std::vector<std::string> list_fuzz_args(std::uint8_t switches, const std::string& archive_path) {
    std::vector<std::string> args;
    if (switches & 1) args.push_back("-jr");
    if (switches & 4) args.push_back("-v");
    if (switches & 8) args.push_back("-y");
    args.push_back((switches & 2) ? "v" : "l");
    args.push_back(archive_path);
    return args;
}

// Damage may end a run in many ways, but only with the codes a listing can give (4: the archive
// says it is secured and its envelope does not hold).
inline bool list_fuzz_exit_code_allowed(int code) { return code >= 0 && code <= 6 && code != 5; }

}  // namespace okufuzz
