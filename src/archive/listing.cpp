// Listing lines for commands L and V, and their totals.
#include "archive/listing.hpp"

#include <array>
#include <climits>

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "members/files.hpp"

namespace oku {
namespace {

constexpr std::string_view COLUMN_TITLES =
    "  Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

constexpr std::array<std::string_view, 5> HOST_NAMES = {"MS-DOS", "PRIMOS", "UNIX", "AMIGA", "MAC-OS"};

// Names no longer than this share their line with the numbers in the short listing.
constexpr std::size_t SHORT_NAME_WIDTH = 12;

std::string_view host_name(uint8_t host_os) { return host_os < HOST_NAMES.size() ? HOST_NAMES[host_os] : ""; }

char type_char(uint16_t file_type) {
    switch (file_type) {
    case TYPE_BINARY: return 'B';
    case TYPE_TEXT: return 'T';
    case TYPE_VOLUME_LABEL: return 'V';
    default: return 'D';
    }
}

std::string attribute_text(const HeaderRecord& h) {
    if (h.host_os != HOST_MSDOS) return "    ";
    std::string a = "---W";
    if (h.file_access_mode & ATTR_ARCHIVE) a[0] = 'A';
    if (h.file_access_mode & ATTR_SYSTEM) a[1] = 'S';
    if (h.file_access_mode & ATTR_HIDDEN) a[2] = 'H';
    if (h.file_access_mode & ATTR_READ_ONLY) a[3] = 'R';
    return a;
}

void print_column_header(Run& run) {
    const Settings& s = run.settings;
    if (!s.verbose_list) {
        print_listing_text(run, "Filename     ");
    } else if (s.verbose_level == 1) {
        return;
    } else {
        if (s.verbose_level != 2) print_listing_text(run, "Sequence/Pathname/Comment\n");
        print_listing_text(run, "Rev Host OS  ");
    }
    print_listing_text(run, COLUMN_TITLES);
}

}  // namespace

void print_listing_text(Run& run, std::string_view text) {
    if (print_paged(run, text)) throw ListingStopped{};
}

unsigned ratio_per_mille(int64_t compressed, int64_t original) {
    if (compressed < 0 || original < 0) return 0;
    if (compressed > INT32_MAX || original > INT32_MAX) {
        // Beyond what 32 bits hold: the exact rounded ratio.
        if (original == 0) return 0;
        const unsigned __int128 r = (static_cast<unsigned __int128>(compressed) * 1000 + original / 2) / original;
        return r > UINT_MAX ? UINT_MAX : static_cast<unsigned>(r);
    }
    int32_t c = static_cast<int32_t>(compressed);
    int32_t o = static_cast<int32_t>(original);
    for (int k = 0; k < 3; ++k) {
        if (c > 214748364)
            o /= 10;
        else
            c *= 10;
    }
    if (static_cast<int64_t>(c) + o / 2 > INT32_MAX) {
        c /= 2;
        o /= 2;
    }
    if (o == 0) return 0;
    return static_cast<unsigned>((c + o / 2) / o);
}

std::string format_date_time(uint32_t t) {
    return format_text("%04u-%02u-%02u %02u:%02u:%02u", (t >> 25) + 1980, (t >> 21) & 0x0F, (t >> 16) & 0x1F,
                       (t >> 11) & 0x1F, (t >> 5) & 0x3F, (t & 0x1F) * 2);
}

std::string member_target_path(const Run& run, std::string_view name) {
    return run.settings.base_directory + std::string(name);
}

int list_member(Run& run, ListingState& state, int member_number) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    if (s.new_files_only && file_exists(member_target_path(run, h.name))) return 0;
    if (state.files_listed == 0) print_column_header(run);

    const unsigned ratio = ratio_per_mille(h.compressed_size, h.original_size);
    state.total_original += h.original_size;
    state.total_compressed += h.compressed_size;
    if (s.disk_reserve_given) {
        const uint64_t unit = state.cluster_size ? state.cluster_size : 1;
        state.disk_needed += (uint64_t{h.original_size} + unit - 1) / unit * unit;
    }
    const std::string date = format_date_time(h.timestamp);
    const char year_marker = date[0] != '1' ? '+' : ' ';
    const std::string_view name_part = std::string_view(h.name).substr(h.entry_name_position);

    std::string line;
    if (!s.verbose_list) {
        line = format_text(name_part.size() <= SHORT_NAME_WIDTH ? "%-12s " : "%-12s \n             ",
                           std::string(name_part).c_str());
    } else {
        if (s.verbose_level != 2) {
            if (s.verbose_level == 0) print_listing_text(run, format_text("%03d) ", member_number));
            print_listing_text(run, h.name + "\n");
            if (s.verbose_level == 1) return 1;
            if (!h.comment.empty()) print_filtered(run, h.comment);
        }
        line = format_text("%2d  %-8s ", h.archiver_version, std::string(host_name(h.host_os)).c_str());
    }
    line += format_text("%10lu %10lu %u.%03u%c%s %08lX %4s%c%c%c%u%c%c%c", static_cast<unsigned long>(h.original_size),
                        static_cast<unsigned long>(h.compressed_size), ratio / 1000, ratio % 1000, year_marker,
                        date.c_str() + 2, static_cast<unsigned long>(h.file_crc), attribute_text(h).c_str(),
                        (h.flags & FLAG_BACKUP) ? '*' : ' ', type_char(h.file_type),
                        h.entry_name_position > 0 ? '+' : ' ', static_cast<unsigned>(h.method),
                        (h.flags & FLAG_GARBLED) ? 'G' : ' ', (h.flags & FLAG_NEXT_VOLUME) ? 'V' : ' ',
                        (h.flags & FLAG_CONTINUED) ? 'X' : ' ');
    if (s.verbose_list && s.verbose_level == 2) {
        const auto dot = h.name.find_last_of('.');
        const std::string extension = dot == std::string::npos ? "" : h.name.substr(dot);
        line += format_text(" %-7s %-32s %s", extension.c_str(), std::string(name_part).c_str(), h.name.c_str());
    }
    line += "\n";
    print_listing_text(run, line);
    if (s.index_file_given && !platform::write_text(run.index_file, h.name + "\n"))
        fatal_error(run, Fatal::DiskFull);
    return 1;
}

void print_listing_totals(Run& run, const ListingState& state) {
    const Settings& s = run.settings;
    if (s.verbose_list && s.verbose_level == 2) return;
    if (state.files_listed == 0 || (s.verbose_list && s.verbose_level == 1)) {
        print_listing_text(run, format_text("%5d file(s)\n", state.files_listed));
        if (state.backups_seen) {
            print_listing_text(run, "[Backup(s) found]");
            print_paged(run, "\n");
        }
        return;
    }
    print_listing_text(run, "------------ ---------- ---------- -----\n");
    const unsigned ratio = ratio_per_mille(static_cast<int64_t>(state.total_compressed),
                                           static_cast<int64_t>(state.total_original));
    print_listing_text(run, format_text("%5d files  %10llu %10llu %u.%03u %s%s\n", state.files_listed,
                                        static_cast<unsigned long long>(state.total_original),
                                        static_cast<unsigned long long>(state.total_compressed), ratio / 1000,
                                        ratio % 1000, state.archive_backup_flag ? "[Backups ON] " : "",
                                        state.backups_seen ? "[Backup(s) found]" : ""));
}

}  // namespace oku
