// Output files, directories and disk space over the platform layer.
#include "members/files.hpp"

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "platform/fs.hpp"

namespace oku {

platform::OpenResult open_shared(platform::File& f, std::string_view path, std::string_view mode) {
    return platform::open_stream(f, path, mode);
}

void open_or_fail(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    if (open_shared(f, path, mode) != platform::OpenResult::Opened) fatal_error(run, Fatal::CantOpen, path.c_str());
}

bool open_output_file(Run& run, platform::File& f, const std::string& path, std::string_view mode,
                      platform::SpecialFiles special) {
    switch (platform::open_output(f, path, mode, special)) {
    case platform::OpenResult::Opened:
        return true;
    case platform::OpenResult::Interrupted:
        poll_keyboard(run);
        return false;
    case platform::OpenResult::SymbolicLink:
        write_message(run, shown_name(run, path) + " is a symbolic link, not overwritten\n");
        count_error(run, exit_code_for_message(Fatal::CantOpen));
        return false;
    case platform::OpenResult::NotRegular:
        write_message(run, shown_name(run, path) + " is not a regular file, not overwritten\n");
        count_error(run, exit_code_for_message(Fatal::CantOpen));
        return false;
    case platform::OpenResult::Failed:
        break;
    }
    return false;
}

bool open_output_checked(Run& run, platform::File& f, const std::string& path, std::string_view mode,
                         platform::SpecialFiles special) {
    const Settings& s = run.settings;
    if (!platform::is_symbolic_link(path) && file_exists(path) && !s.assume_yes && !auto_yes(s, 'O')) {
        write_stdout(run, shown_name(run, path) + " exists, Overwrite? ");
        if (!ask_question(run, 0)) fatal_error(run, Fatal::CantOpen, path.c_str());
    }
    return open_output_file(run, f, path, mode, special);
}

void write_index(Run& run, std::string_view text) {
    if (!platform::write_text(run.index_file, text) || !platform::flush_file(run.index_file))
        fatal_error(run, Fatal::DiskFull);
}

bool file_exists(std::string_view path) { return platform::get_attributes(path).has_value(); }

bool is_directory(std::string_view path) {
    const auto a = platform::get_attributes(path);
    return a && (*a & platform::DOS_DIRECTORY);
}

bool file_in_use(std::string_view path) { return platform::file_in_use(path); }

int delete_output_file(std::string_view path) {
    if (file_in_use(path)) return -1;
    return platform::delete_file(path) ? 0 : -1;
}

uint32_t get_file_timestamp(std::string_view path) { return platform::get_file_timestamp(path).value_or(0); }

int set_file_timestamp(std::string_view path, uint32_t timestamp) {
    platform::File f;
    if (open_shared(f, path, "rb+") != platform::OpenResult::Opened &&
        open_shared(f, path, "rb") != platform::OpenResult::Opened)
        return -1;
    const bool ok = platform::set_file_timestamp(f, timestamp);
    platform::close_file(f);
    return ok ? 0 : -1;
}

int set_file_attributes(std::string_view path, uint16_t file_access_mode) {
    return platform::set_attributes(path, file_access_mode & 0x27) ? 0 : -1;
}

uint64_t disk_free_bytes(std::string_view path) { return platform::free_space(path).value_or(0x7FFFFFFF); }

uint32_t cluster_size(std::string_view path) { return platform::allocation_unit(path).value_or(1024); }

}  // namespace oku
