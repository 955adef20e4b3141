// What the settings ask for, read through named values, and the number form of switch parameters.
#include "run/settings.hpp"

#include <algorithm>
#include <climits>

namespace oku {

bool auto_yes(const Settings& s, char letter) {
    return s.auto_yes_given && s.auto_yes_letters.find(letter) != std::string::npos;
}

bool debug_letter(const Settings& s, char letter) {
    return s.debug_given && s.debug_letters.find(letter) != std::string::npos;
}

TestLevel test_level(const Settings& s) {
    switch (s.test_switch) {
    case 0: return TestLevel::Off;
    case 1: return TestLevel::ArchiveFirst;
    case 2: return TestLevel::CompareAll;
    default: return TestLevel::CompareNamed;
    }
}

Verbosity verbosity(const Settings& s) {
    switch (s.verbose_switch) {
    case 0: return Verbosity::Off;
    case 1: return Verbosity::PathLines;
    case 2: return Verbosity::OneLine;
    default: return Verbosity::Unnumbered;
    }
}

PathMatch path_match(const Settings& s) {
    switch (s.path_match_switch) {
    case 0: return PathMatch::NameAnywhere;
    case 2: return PathMatch::WholeDirectories;
    default: return PathMatch::SameDirectory;
    }
}

Backups backups(const Settings& s) {
    switch (s.backup_switch) {
    case 0: return Backups::Skip;
    case 2: return Backups::Only;
    default: return Backups::Include;
    }
}

StoredPath stored_path(const Settings& s) {
    switch (s.stored_path_switch) {
    case 1: return StoredPath::Whole;
    case 2: return StoredPath::DriveDropped;
    default: return StoredPath::Reduced;
    }
}

ProgressShown progress_shown(const Settings& s) {
    switch (s.progress_switch) {
    case 0: return ProgressShown::Percent;
    case 2: return ProgressShown::Bar;
    default: return ProgressShown::None;
    }
}

FoundFiles found_files(const Settings& s) {
    switch (s.hidden_switch) {
    case 0: return FoundFiles::Plain;
    case 1: return FoundFiles::HiddenAndSystem;
    default: return FoundFiles::WithDirectories;
    }
}

bool sets_archive_time(const Settings& s) { return s.archive_time_switch == 1; }

int32_t parse_switch_number(std::string_view text, std::size_t* end) {
    return static_cast<int32_t>(std::clamp<int64_t>(wide_switch_number(text, end), INT32_MIN, INT32_MAX));
}

int64_t wide_switch_number(std::string_view text, std::size_t* end) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (n < INT64_MAX / 100) n = n * 10 + (text[i] - '0');
        ++i;
    }
    if (end) *end = i;
    return negative ? -n : n;
}

}  // namespace oku
