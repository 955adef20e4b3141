// A folder's state after a run, over std::filesystem and lstat.
#include "support/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/harness.hpp"

namespace okutest {

namespace fs = std::filesystem;

void set_times(const std::string& dir, const timespec& when) {
    const timespec times[2] = {when, when};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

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
            v += ", " + std::to_string(st.st_size) + " bytes: " + read_file(it->path().string());
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code link_error;
            v += ", link to " + fs::read_symlink(it->path(), link_error).string();
        }
        state[fs::relative(it->path(), dir).generic_string()] = v;
    }
    return state;
}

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

}  // namespace okutest
