// Reading list files line by line.
#include "select/list_file.hpp"

#include "console/console.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {

bool read_list_file(Run& run, const std::string& path, const std::function<bool(const std::string&)>& add) {
    platform::File f;
    open_or_fail(run, f, path, "r");
    std::string line;
    while (platform::read_line(f, line, LIST_LINE_MAX)) {
        poll_keyboard(run);  // a list file may never end (a device, a FIFO)
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        const auto last = line.find_last_not_of(" \t\r");
        std::string name = line.substr(first, last - first + 1);
        to_backslashes(name);
        if (!add(name)) return false;
    }
    poll_keyboard(run);  // the read that a break ended looks like the end of the file
    return true;
}

}  // namespace oku
