// Process services: the environment, command lines run through /bin/sh, the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace oku::platform {

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null (0 for reading, 1 and 2
// for writing), so that no file the program opens later becomes a standard stream. Called first
// thing at start-up; false when /dev/null cannot be opened.
bool open_standard_descriptors();

// The value of an environment variable of this process.
std::optional<std::string> get_environment(const std::string& name);

// Runs a command line with /bin/sh -c, the text given as one argument, with the given
// descriptors as its standard input, output and error, and the signals the break handling
// changed at their default action and unblocked (see reset_signals_for_command); waits for it. A SIGTERM or SIGHUP that the program gets
// meanwhile is passed on to it (the break stays pending for the caller). Returns its exit
// status (128 + the signal that ended it), or -1 when it could not be started.
int run_shell_command(const std::string& command, int in_fd, int out_fd, int err_fd);

// Starts a thread with every signal blocked: breaks and the other signals the program handles reach
// the thread that acts on them, never this one. Throws std::system_error when no thread can be
// started (the caller's signals are as they were).
std::thread start_thread_without_signals(std::function<void()> body);

// The processors this process may run on (its affinity), at least 1.
unsigned usable_processors();

// The time of day in hundredths of a second since midnight, local time.
uint32_t time_of_day_hundredths();

struct LocalTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
LocalTime local_now();

// Sleeps about the given hundredths of a second; returns early (false) when a break arrives.
bool sleep_hundredths(uint32_t hundredths);

// What the process holds in memory: its resident size and the bytes its heap has given out.
struct MemoryFigures {
    uint64_t resident_kib = 0;
    uint64_t heap_bytes = 0;
};
MemoryFigures memory_figures();

// The program's own executable file as a Linux path ("" when unknown).
std::string own_executable_path();

}  // namespace oku::platform
