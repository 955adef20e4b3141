// Output files, directories and disk space over the platform layer.
#include "members/files.hpp"

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "format/records.hpp"
#include "platform/fs.hpp"
#include "platform/output.hpp"
#include "select/name_list.hpp"

namespace oku {

platform::OpenResult open_shared(platform::File& f, std::string_view path, std::string_view mode) {
    return platform::open_stream(f, path, mode);
}

bool open_named_output(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    switch (platform::open_output(f, path, mode, platform::OutputKind::Special)) {
    case platform::OutputStatus::Opened:
        return true;
    case platform::OutputStatus::Link:
        write_stdout(run, shown_name(run, path) + " is a symbolic link, not written through\n");
        return false;
    case platform::OutputStatus::Interrupted:
        poll_keyboard(run);
        return false;
    case platform::OutputStatus::Failed:
        break;
    }
    return false;
}

bool open_output_checked(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    const Settings& s = run.settings;
    if (!platform::is_link(path) && file_exists(path) && !s.assume_yes && !auto_yes(s, 'O')) {
        write_stdout(run, shown_name(run, path) + " exists, Overwrite? ");
        if (!ask_question(run, 0)) fatal_error(run, Fatal::CantOpen, path.c_str());
    }
    return open_named_output(run, f, path, mode);
}

void write_index(Run& run, std::string_view text) {
    if (!platform::write_text(run.index_file, text) || !platform::flush_file(run.index_file))
        fatal_error(run, Fatal::DiskFull);
}

OutputOpen open_output_file(platform::File& f, std::string_view base, const std::string& path, std::string_view mode,
                            platform::OutputKind kind) {
    if (platform::link_below(base, path)) return OutputOpen::Link;
    switch (platform::open_output(f, path, mode, kind)) {
    case platform::OutputStatus::Opened: return OutputOpen::Opened;
    case platform::OutputStatus::Link: return OutputOpen::Link;
    case platform::OutputStatus::Interrupted: return OutputOpen::Interrupted;
    case platform::OutputStatus::Failed: break;
    }
    return OutputOpen::Failed;
}

int make_directories(Run& run, std::string_view base, const std::string& path, bool yes, uint16_t file_type) {
    yes = yes || auto_yes(run.settings, 'C');
    std::size_t start = reduce_stored_path(path, 0);
    bool end_taken = false;
    for (;;) {
        std::size_t boundary = path.find_first_of("\\/", start);
        if (boundary == std::string::npos) {
            if (file_type != TYPE_DIRECTORY || end_taken || start >= path.size()) return 0;
            boundary = path.size();
            end_taken = true;
        }
        const std::string prefix = path.substr(0, boundary);
        start = boundary + 1;
        if (prefix.empty() || prefix.back() == ':') continue;
        const auto attributes = platform::get_attributes(prefix);
        const bool below_base = prefix.size() > base.size();
        if (below_base && platform::is_link(prefix)) {
            // A link among the directories that came from the archive is not gone through.
            write_message(run, "Can't make directory " + shown_name(run, prefix) + "\n");
            return 1;
        }
        if (attributes) {
            if (*attributes & platform::DOS_DIRECTORY) continue;
            write_message(run, "Can't make directory " + shown_name(run, prefix) + "\n");
            return 1;
        }
        if (!yes) {
            write_message(run, shown_name(run, path) + ", Create this directory? ");
            if (!ask_question(run, 0)) return 1;
            yes = true;
        }
        if (!platform::make_directory(prefix)) {
            write_message(run, "Can't make directory " + shown_name(run, prefix) + "\n");
            return 1;
        }
    }
}

int numbered_name(Run& run, std::string& path) {
    const std::size_t name_start = split_path(path);
    const std::size_t dot = path.find('.', name_start);
    const std::string stem = path.substr(0, dot == std::string::npos ? path.size() : dot);
    std::string candidate;
    for (int n = 0; n <= 999; ++n) {
        candidate = stem + format_text(".%03d", n);
        if (!file_exists(candidate) && !platform::is_link(candidate)) {
            path = candidate;
            return 0;
        }
    }
    write_message(run, shown_name(run, candidate) + " exists, ");
    return -1;
}

int set_volume_label(std::string_view, char, uint32_t) { return -1; }

bool file_exists(std::string_view path) { return platform::get_attributes(path).has_value(); }

bool is_directory(std::string_view path) {
    const auto a = platform::get_attributes(path);
    return a && (*a & platform::DOS_DIRECTORY);
}

bool file_in_use(std::string_view path) { return platform::file_in_use(path); }

int delete_output_file(std::string_view path) {
    if (platform::path_kind(path) != platform::PathKind::Regular || file_in_use(path)) return -1;
    return platform::delete_file(path) ? 0 : -1;
}

uint32_t get_file_timestamp(std::string_view path) { return platform::get_file_timestamp(path).value_or(0); }

int set_file_timestamp(std::string_view path, uint32_t timestamp) {
    const platform::PathKind kind = platform::path_kind(path);
    if (kind != platform::PathKind::Regular && kind != platform::PathKind::Link) return -1;
    platform::File f;
    if (open_shared(f, path, "rb+") != platform::OpenResult::Opened &&
        open_shared(f, path, "rb") != platform::OpenResult::Opened)
        return -1;
    const bool ok = !platform::is_character_device(f) && platform::set_file_timestamp(f, timestamp);
    platform::close_file(f);
    return ok ? 0 : -1;
}

int set_file_attributes(std::string_view path, uint16_t file_access_mode) {
    if (platform::path_kind(path) != platform::PathKind::Regular) return -1;
    return platform::set_attributes(path, file_access_mode & platform::DOS_SETTABLE_ATTRIBUTES) ? 0 : -1;
}

uint64_t disk_free_bytes(std::string_view path) { return platform::free_space(path).value_or(0x7FFFFFFF); }

uint32_t cluster_size(std::string_view path) { return platform::allocation_unit(path).value_or(1024); }

}  // namespace oku
