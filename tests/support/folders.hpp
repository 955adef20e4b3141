// Test support: a folder's state after a run, to compare what two runs left, and the times of what
// a test put there before them.
#pragma once

#include <time.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/harness.hpp"

namespace okutest {

// Every entry of a folder, the folder too, modified at the given time.
void set_times(const std::string& dir, const timespec& when);

// A folder's entries: relative path -> mode, and for a file its size, time and bytes (a link: its
// target). A time from since_ns on (files put there for the run, directories it made, a list file
// it wrote, and such a time written as text in a file, as an index file writes its own) stands as
// "now", so that runs a second apart compare equal; a member's date set on a file is kept.
std::map<std::string, std::string> folder_state(const std::string& dir, std::int64_t since_ns);

// The paths whose entries differ between two states, each with both; first_name and second_name
// say which run is which.
std::string folder_differences(const std::map<std::string, std::string>& first,
                               const std::map<std::string, std::string>& second, const std::string& first_name,
                               const std::string& second_name);

// A run of the same case with a number of threads: its name, the variables that choose the number,
// and what it gave.
struct ThreadCount {
    const char* name;
    std::map<std::string, std::string> env;
};
// One thread, the machine's threads, four (through OKU_THREADS).
std::vector<ThreadCount> usual_thread_counts();

struct CountedRun {
    ProcessResult result;
    std::map<std::string, std::string> folder;  // folder_state after it
};

// Every run gave what the first gave: standard output and error (where they part, when not), exit
// code and the folder left.
void expect_same_as_first(std::span<const ThreadCount> counts, std::span<const CountedRun> runs);

}  // namespace okutest
