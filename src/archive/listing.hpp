// Commands L and V: the column header, one entry per selected member, the totals line, and the
// text helpers the archive loop shares (paged listing text, ratios, dates).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/progress.hpp"

namespace oku {

struct Run;

// Listing state of one archive file.
struct ListingState {
    uint64_t total_original = 0;
    uint64_t total_compressed = 0;
    uint64_t disk_needed = 0;
    int backups_seen = 0;
    bool archive_backup_flag = false;
};

// What became of a member's listing entry: listed, left out by -n because its target exists,
// or stopped by a no at a pause (the archive loop then passes over the rest of the archive).
enum class Entry { Listed, LeftOut, Stopped };

// Prints one listing entry for the current member (with the column header first when
// files_listed is 0).
[[nodiscard]] Entry list_member(Run& run, ListingState& state, int files_listed, int member_number);
// The totals after the last member.
[[nodiscard]] Printed print_listing_totals(Run& run, const ListingState& state, int files_listed);

// Text through the paged printer; Stopped after a no at a pause, which ends the listing of the
// archive: every caller passes it up to the archive loop.
[[nodiscard]] Printed print_listing_text(Run& run, std::string_view text);

// "YYYY-MM-DD HH:MM:SS".
std::string format_date_time(uint32_t timestamp);

// The base directory in front of a stored name (the path of the member's target file).
std::string member_target_path(const Run& run, std::string_view name);

}  // namespace oku
