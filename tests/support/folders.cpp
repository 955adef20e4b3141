// A folder's state after a run, over std::filesystem and lstat.
#include "support/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "support/harness.hpp"

namespace okutest {

namespace fs = std::filesystem;

namespace {

// The text with every date and time of the run's own clock in it ("YYYY-MM-DD HH:MM:SS", local,
// from since_ns on: what an index file writes as the time it was written) made "now", as the
// times of files are.
std::string clock_times_as_now(std::string text, std::int64_t since_ns) {
    // Tries every offset; strptime must consume exactly 19 characters for the text to count as a
    // stamp. tm_isdst -1 lets mktime decide daylight time from the local zone. Stamps from
    // since_ns on become "now", so index files written during different runs compare equal.
    constexpr std::size_t STAMP = 19;  // YYYY-MM-DD HH:MM:SS
    for (std::size_t at = 0; at + STAMP <= text.size(); ++at) {
        std::tm tm {};
        const char* end = ::strptime(text.c_str() + at, "%Y-%m-%d %H:%M:%S", &tm);
        if (end != text.c_str() + at + STAMP) continue;
        tm.tm_isdst = -1;
        const std::time_t t = std::mktime(&tm);
        if (t != -1 && std::int64_t{t} * 1000000000 >= since_ns) text.replace(at, STAMP, "now");
    }
    return text;
}

}  // namespace

// Gives every entry under dir, and then dir itself, the access and modification time when.
// AT_SYMLINK_NOFOLLOW sets a link's own times rather than its target's. An iteration error ends
// the walk, and utimensat failures are ignored.
void set_times(const std::string& dir, const timespec& when) {
    const timespec times[2] = {when, when};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

// Maps each path below dir, relative and with '/' separators, to its mode and its modification
// time in nanoseconds, or "now" from since_ns on. Files also get their size and contents, and
// links their target. lstat describes links rather than what they point to, and entries it cannot
// read are left out.
std::map<std::string, std::string> folder_state(const std::string& dir, std::int64_t since_ns) {
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const std::int64_t modified = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        std::string v = "mode " + std::to_string(st.st_mode) + ", modified " +
                        (modified >= since_ns ? std::string("now") : std::to_string(modified));
        if (S_ISREG(st.st_mode)) {
            v += ", " + std::to_string(st.st_size) + " bytes: " + clock_times_as_now(read_file(it->path().string()), since_ns);
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code link_error;
            v += ", link to " + fs::read_symlink(it->path(), link_error).string();
        }
        state[fs::relative(it->path(), dir).generic_string()] = v;
    }
    return state;
}

// Returns an empty string when the maps are equal. Otherwise it lists paths found in only one map
// and, for differing values, the first 200 characters of each.
std::string folder_differences(const std::map<std::string, std::string>& first,
                               const std::map<std::string, std::string>& second, const std::string& first_name,
                               const std::string& second_name) {
    std::string d;
    for (const auto& [path, value] : first) {
        const auto it = second.find(path);
        if (it == second.end())
            d += path + ": only with " + first_name + "\n";
        else if (it->second != value)
            d += path + ":\n  " + first_name + ": " + value.substr(0, 200) + "\n  " + second_name + ": " +
                 it->second.substr(0, 200) + "\n";
    }
    for (const auto& [path, value] : second)
        if (first.count(path) == 0) d += path + ": only with " + second_name + "\n";
    return d;
}

namespace {

// Where two outputs (megabytes, some of them) part, with a little of each from there.
std::string first_difference(const std::string& a, const std::string& b, const char* a_name, const char* b_name) {
    // at ends as the length of the common prefix. From there up to 120 bytes of each are shown,
    // and an output that ended at that point shows as empty.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "they part at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ":\n  " + a_name + ": " + a.substr(at, 120) + "\n  " + b_name + ": " +
           b.substr(at, 120);
}

}  // namespace

// The empty list adds no variables, so that run uses however many threads the machine gives.
std::vector<ThreadCount> usual_thread_counts() {
    return {
        {"one thread", {{"OKU_THREADS", "1"}}},
        {"the machine's threads", {}},
        {"four threads", {{"OKU_THREADS", "4"}}},
    };
}

// runs[0] is the reference, and counts must have an entry for each run. Outputs are compared with
// EXPECT_TRUE and first_difference, so a mismatch shows only where they part, not megabytes of
// text.
void expect_same_as_first(std::span<const ThreadCount> counts, std::span<const CountedRun> runs) {
    const CountedRun& first = runs[0];
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(counts[i].name);
        const ProcessResult& r = runs[i].result;
        EXPECT_TRUE(r.out == first.result.out) << first_difference(first.result.out, r.out, counts[0].name, counts[i].name);
        EXPECT_TRUE(r.err == first.result.err) << first_difference(first.result.err, r.err, counts[0].name, counts[i].name);
        EXPECT_EQ(r.exit_code, first.result.exit_code);
        EXPECT_TRUE(runs[i].folder == first.folder)
            << folder_differences(first.folder, runs[i].folder, counts[0].name, counts[i].name);
    }
}

}  // namespace okutest
