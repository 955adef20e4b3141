// Commands L and V: the column header, one entry per selected member, the totals line, and the
// text helpers the archive loop shares (paged listing text, ratios, dates).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/progress.hpp"

namespace oku {

struct Run;

// Thrown by print_listing_text when the user answers no at a pause; the archive loop catches
// it at the archive's restart point and goes on with the next archive.
struct ListingStopped {};

// Listing state of one archive file.
struct ListingState {
    uint64_t total_original = 0;
    uint64_t total_compressed = 0;
    uint64_t disk_needed = 0;
    int backups_seen = 0;
    bool archive_backup_flag = false;
};

// Prints one listing entry for the current member (with the column header first when
// files_listed is 0); 1 when it was listed, 0 when -n left it out because its target exists.
int list_member(Run& run, ListingState& state, int files_listed, int member_number);
// The totals after the last member.
void print_listing_totals(Run& run, const ListingState& state, int files_listed);

// Text through the paged printer; a no at a pause throws ListingStopped.
void print_listing_text(Run& run, std::string_view text);

// "YYYY-MM-DD HH:MM:SS".
std::string format_date_time(uint32_t timestamp);

// The base directory in front of a stored name (the path of the member's target file).
std::string member_target_path(const Run& run, std::string_view name);

}  // namespace oku
