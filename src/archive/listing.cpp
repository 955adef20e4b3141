// Listing lines for commands L and V, and their totals.
#include "archive/listing.hpp"

#include <array>
#include <optional>

#include "console/console.hpp"
#include "console/progress.hpp"
#include "members/files.hpp"
#include "members/member_work.hpp"
#include "platform/codepage.hpp"
#include "platform/dos.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

constexpr std::string_view COLUMN_TITLES =
    "  Original Compressed Ratio DateTime modified CRC-32   AttrBTPMGVX\n"
    "------------ ---------- ---------- ----- ----------------- -------- -----------\n";

constexpr std::array<std::string_view, 5> HOST_NAMES = {"MS-DOS", "PRIMOS", "UNIX", "AMIGA", "MAC-OS"};

// Names no longer than this share their line with the numbers in the short listing.
constexpr std::size_t SHORT_NAME_WIDTH = 12;

// Appends v in decimal, right-aligned in width with fill before it (as %*u and %0*u do).
// "00" to "99": the digits are put together two at a time.
constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The digits are put together from the right in a buffer and appended at once: a listing line
// holds five numbers, and a listing may hold tens of thousands of lines.
void put_number(std::string& out, uint64_t v, std::size_t width = 0, char fill = ' ') {
    char digits[20];
    char* const end = digits + sizeof digits;
    char* first = end;
    while (v >= 100) {
        const std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        first -= 2;
        first[0] = DIGIT_PAIRS[pair];
        first[1] = DIGIT_PAIRS[pair + 1];
    }
    if (v >= 10) {
        first -= 2;
        first[0] = DIGIT_PAIRS[v * 2];
        first[1] = DIGIT_PAIRS[v * 2 + 1];
    } else {
        *--first = static_cast<char>('0' + v);
    }
    const std::size_t n = static_cast<std::size_t>(end - first);
    if (width > n) out.append(width - n, fill);
    out.append(first, n);
}

// Appends a name from the archive as it is shown, left-aligned in width (as %-*s does). In the
// code pages names come in a byte takes one column (a double-byte character of 932 is a wide
// one), so the bytes count the columns, converted to UTF-8 or not.
void put_left(const Run& run, bool utf8, std::string& out, std::string_view text, std::size_t width) {
    append_shown_archive_text(run, out, text, Shown::Name, utf8);
    if (width > text.size()) out.append(width - text.size(), ' ');
}

void put_hex8(std::string& out, uint32_t v) {
    constexpr char HEX[] = "0123456789ABCDEF";
    char digits[8];
    for (int i = 7; i >= 0; --i, v >>= 4) digits[i] = HEX[v & 0xF];
    out.append(digits, sizeof digits);
}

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
    if (h.file_access_mode & platform::DOS_ARCHIVE) a[0] = 'A';
    if (h.file_access_mode & platform::DOS_SYSTEM) a[1] = 'S';
    if (h.file_access_mode & platform::DOS_HIDDEN) a[2] = 'H';
    if (h.file_access_mode & platform::DOS_READ_ONLY) a[3] = 'R';
    return a;
}

Printed print_column_header(Run& run) {
    const Settings& s = run.settings;
    if (!s.verbose_list) {
        if (print_listing_text(run, "Filename     ") == Printed::Stopped) return Printed::Stopped;
    } else if (verbosity(s) == Verbosity::PathLines) {
        return Printed::All;
    } else {
        if (verbosity(s) != Verbosity::OneLine &&
            print_listing_text(run, "Sequence/Pathname/Comment\n") == Printed::Stopped)
            return Printed::Stopped;
        if (print_listing_text(run, "Rev Host OS  ") == Printed::Stopped) return Printed::Stopped;
    }
    return print_listing_text(run, COLUMN_TITLES);
}

}  // namespace

Printed print_listing_text(Run& run, std::string_view text) { return print_paged(run, text); }

// "%04u-%02u-%02u %02u:%02u:%02u", formatted by hand: the listing calls it once a member.
std::string format_date_time(uint32_t t) {
    const platform::DosDateTime d = platform::unpack_dos_timestamp(t);
    std::string out;
    out.reserve(19);
    put_number(out, static_cast<uint64_t>(d.year), 4, '0');
    out.push_back('-');
    put_number(out, static_cast<uint64_t>(d.month), 2, '0');
    out.push_back('-');
    put_number(out, static_cast<uint64_t>(d.day), 2, '0');
    out.push_back(' ');
    put_number(out, static_cast<uint64_t>(d.hour), 2, '0');
    out.push_back(':');
    put_number(out, static_cast<uint64_t>(d.minute), 2, '0');
    out.push_back(':');
    put_number(out, static_cast<uint64_t>(d.second), 2, '0');
    return out;
}

std::string member_target_path(const Run& run, std::string_view name) {
    return run.settings.base_directory + platform::archive_text_to_utf8(name);
}

namespace {

// The sizes of the listed members, for the totals.
void add_to_totals(Run& run, ListingState& state, const HeaderRecord& h) {
    state.total_original += h.original_size;
    state.total_compressed += h.compressed_size;
    if (run.settings.disk_reserve_given) state.disk_needed += whole_clusters(h.original_size, commands_of(run).cluster_size);
}

// V: the member's path line (numbered without -jv) and its comment before its entry. The entry's
// end when the member's listing ends there (-jv, or a no at a pause), nothing when its line follows.
std::optional<Entry> print_path_line(Run& run, bool utf8, const HeaderRecord& h, int member_number) {
    const Verbosity verbose = verbosity(run.settings);
    std::string path_line;
    if (verbose == Verbosity::Off) {
        put_number(path_line, static_cast<uint64_t>(member_number), 3, '0');
        path_line += ") ";
    }
    append_shown_archive_text(run, path_line, h.name, Shown::Name, utf8);
    path_line += '\n';
    if (print_listing_text(run, path_line) == Printed::Stopped) return Entry::Stopped;
    if (verbose == Verbosity::PathLines) return Entry::Listed;
    if (!h.comment.empty()) print_filtered(run, h.comment);
    return std::nullopt;
}

// The numbers and flags of a member's line: sizes, ratio, date and time, CRC, attributes, backup,
// type, path, method, garbled, next volume, continued.
void put_fields(std::string& line, const HeaderRecord& h) {
    const unsigned ratio = ratio_per_mille(h.compressed_size, h.original_size);
    const std::string date = format_date_time(h.timestamp);
    put_number(line, h.original_size, 10);
    line += ' ';
    put_number(line, h.compressed_size, 10);
    line += ' ';
    put_number(line, ratio / 1000);
    line += '.';
    put_number(line, ratio % 1000, 3, '0');
    line += date[0] != '1' ? '+' : ' ';
    line.append(date, 2, std::string::npos);
    line += ' ';
    put_hex8(line, h.file_crc);
    line += ' ';
    line += attribute_text(h);
    line += (h.flags & FLAG_BACKUP) ? '*' : ' ';
    line += type_char(h.file_type);
    line += h.entry_name_position > 0 ? '+' : ' ';
    put_number(line, h.method);
    line += (h.flags & FLAG_GARBLED) ? 'G' : ' ';
    line += (h.flags & FLAG_NEXT_VOLUME) ? 'V' : ' ';
    line += (h.flags & FLAG_CONTINUED) ? 'X' : ' ';
}

// V -jv1: the extension, the name and the stored path after the fields.
void put_one_line_names(const Run& run, bool utf8, std::string& line, const HeaderRecord& h,
                        std::string_view name_part) {
    const auto dot = h.name.find_last_of('.');
    line += ' ';
    put_left(run, utf8, line, dot == std::string::npos ? std::string_view() : std::string_view(h.name).substr(dot), 7);
    line += ' ';
    put_left(run, utf8, line, name_part, 32);
    line += ' ';
    append_shown_archive_text(run, line, h.name, Shown::Name, utf8);
}

}  // namespace

Entry list_member(Run& run, ListingState& state, int files_listed, int member_number) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    if (s.new_files_only && file_exists(member_target_path(run, h.name))) return Entry::LeftOut;
    if (files_listed == 0 && print_column_header(run) == Printed::Stopped) return Entry::Stopped;
    add_to_totals(run, state, h);
    const std::string_view name_part = std::string_view(h.name).substr(h.entry_name_position);
    const bool utf8 = shows_utf8(run);  // names in UTF-8 on a UTF-8 terminal, else as stored

    // The line is put together by hand, field by field, in the layout of these formats:
    //   L        "%-12s " (a longer name: "%-12s \n" and 13 blanks)
    //   V        "%03d) " and "%s\n" (path line), "%2d  %-8s " (version, host)
    //   fields   "%10ld %10ld %u.%03u%c%s %08lX %4s%c%c%c%u%c%c%c"
    //   V -jv1   " %-7s %-32s %s"
    std::string line;
    line.reserve(128);
    if (!s.verbose_list) {
        put_left(run, utf8, line, name_part, SHORT_NAME_WIDTH);
        line += name_part.size() <= SHORT_NAME_WIDTH ? " " : " \n             ";
    } else {
        if (verbosity(s) != Verbosity::OneLine) {
            if (const std::optional<Entry> ended = print_path_line(run, utf8, h, member_number)) return *ended;
        }
        put_number(line, h.archiver_version, 2);
        line += "  ";
        put_left(run, utf8, line, host_name(h.host_os), 8);
        line += ' ';
    }
    put_fields(line, h);
    if (s.verbose_list && verbosity(s) == Verbosity::OneLine) put_one_line_names(run, utf8, line, h, name_part);
    line += "\n";
    if (print_listing_text(run, line) == Printed::Stopped) return Entry::Stopped;
    if (s.index_file_given) write_index(run, h.name + "\n");
    return Entry::Listed;
}

Printed print_listing_totals(Run& run, const ListingState& state, int files_listed) {
    const Settings& s = run.settings;
    if (s.verbose_list && verbosity(s) == Verbosity::OneLine) return Printed::All;
    if (files_listed == 0 || (s.verbose_list && verbosity(s) == Verbosity::PathLines)) {
        if (print_listing_text(run, format_text("%5d file(s)\n", files_listed)) == Printed::Stopped)
            return Printed::Stopped;
        if (state.backups_seen) {
            if (print_listing_text(run, "[Backup(s) found]") == Printed::Stopped) return Printed::Stopped;
            (void)print_paged(run, "\n");  // the last line: a no at its pause has nothing left to stop
        }
        return Printed::All;
    }
    if (print_listing_text(run, "------------ ---------- ---------- -----\n") == Printed::Stopped)
        return Printed::Stopped;
    const unsigned ratio = ratio_per_mille(static_cast<int64_t>(state.total_compressed),
                                           static_cast<int64_t>(state.total_original));
    return print_listing_text(run, format_text("%5d files  %10llu %10llu %u.%03u %s%s\n", files_listed,
                                        static_cast<unsigned long long>(state.total_original),
                                        static_cast<unsigned long long>(state.total_compressed), ratio / 1000,
                                        ratio % 1000, state.archive_backup_flag ? "[Backups ON] " : "",
                                        state.backups_seen ? "[Backup(s) found]" : ""));
}

}  // namespace oku
