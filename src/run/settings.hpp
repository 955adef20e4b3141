// The switches of a run: every field with its default, the parser of switch words, the checks
// and command aliases applied once all switches are read, and the date parameters.
//
// Settings is filled from the default switch string (OKU_SW or the switch file it names) and the
// command line, finished once, and only read afterwards (the answer Always may still set
// assume_yes or clear paging_given). Flags are 16-bit: 0 off, 1 on, a digit suffix stores
// digit + 1. The switches of more than two meanings keep that number in a *_switch field and are
// read through a function that names what it means (test_level, verbosity and the others below).
// Text parameters are copies of the part of the switch word that follows the letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.hpp"

namespace oku {

struct Run;

// -*: standard output discarded for the whole run (-*), and with -*1 a fatal error still shown.
enum class Quiet : int16_t { Off, Output, OutputButFatal };
// -v's command between volumes: none, shown as "COMMAND> ..." before it runs (-vs), or not (-vz).
enum class VolumeCommand : int16_t { None, Shown, Silent };

// -jt: off; -jt tests the whole archive before another command; -jt1 compares each member with
// the file of its name; -jt2 (and -jt3) only members the user named that are no backups.
enum class TestLevel { Off, ArchiveFirst, CompareAll, CompareNamed };
// -jv: off; one path line per member (-jv); one line with extension and name (-jv1); the path
// line without its sequence number before the usual entry (-jv2, -jv3). Any but Off shows the
// size of each member with t and w.
enum class Verbosity { Off, PathLines, OneLine, Unnumbered };
// -p: a name without a directory matches in every directory; the directory parts must be equal
// (-p, -p0, -p2, -p3); a name selects whole directories (-p1).
enum class PathMatch { NameAnywhere, SameDirectory, WholeDirectories };
// -jg: backups skipped; selected like the others (-jg, -jg0, -jg2, -jg3); only backups (-jg1).
enum class Backups { Skip, Include, Only };
// -jf: a drive, a leading ".\" or "..\" and a leading '\' dropped (also -jf2, -jf3); the path
// kept whole (-jf, -jf0); only the drive dropped (-jf1).
enum class StoredPath { Reduced, Whole, DriveDropped };
// -i: the percentage done; no progress (-i, -i0, -i2, -i3); a bar (-i1). Unless -i was given in
// some form (progress_chosen), the indicator is shown only on a terminal.
enum class ProgressShown { Percent, None, Bar };
// -a: what the search for archive names finds: plain files; hidden and system files as well (-a,
// -a0); directories as well (-a1 and above).
enum class FoundFiles { Plain, HiddenAndSystem, WithDirectories };

// Most file-name arguments after the archive name.
constexpr int MAX_FILE_NAME_ARGS = 64;
// Longest path the program keeps: names, archive names and paths live in 512-byte buffers.
constexpr std::size_t PATH_MAX_CHARS = 511;

struct Settings {
    // Set by prescan_command_line, left alone by reset_settings.
    std::string environment_name = "OKU_SW";
    int16_t skip_environment = 0;
    int16_t own_critical_handler = 0;
    Quiet quiet_mode = Quiet::Off;  // only the command line counts

    // Main-table switches.
    int16_t hidden_switch = 0;          // -a, read through found_files
    int16_t skip_time_check = 0;        // -c
    int16_t exclude_paths_mode = 0;     // -e
    int16_t freshen_only = 0;           // -f
    int16_t garble_given = 0;           // -g
    std::string garble_password;
    int16_t debug_given = 0;            // -h
    std::string debug_letters;
    int16_t progress_switch = 0;        // -i, read through progress
    bool progress_chosen = false;       // -i in any form: its style is shown wherever it goes
    int16_t name_list_output_given = 0; // -l
    std::string name_list_output_file;
    int16_t method_given = 0;           // -m
    int16_t method_digit = 1;
    int16_t new_files_only = 0;         // -n
    int16_t after_date_given = 0;       // -o
    std::string after_date_text;
    int16_t before_date_given = 0;      // -ob
    std::string before_date_text;
    int16_t path_match_switch = 0;      // -p, read through path_match
    int16_t query_each_member = 0;      // -q
    int16_t recurse_subdirs = 0;        // -r
    int16_t archive_time_switch = 0;    // -s, read through sets_archive_time
    int16_t update_only = 0;            // -u
    int16_t multi_volume = 0;           // -v
    int16_t volume_bell = 0;
    VolumeCommand volume_command_mode = VolumeCommand::None;
    std::string volume_command;
    int16_t work_directory_given = 0;   // -w
    std::string work_directory;
    int16_t assume_yes = 0;             // -y
    int16_t comment_file_given = 0;     // -z
    std::string comment_file;
    int16_t show_help = 0;              // -?
    int16_t list_files_enabled = 1;     // -!
    char list_file_char = '!';
    int16_t volume_labels_enabled = 0;  // -$
    char volume_label_drive = 0;
    int16_t match_by_number = 0;        // -#

    // -j table switches.
    int16_t raw_control_chars = 0;      // -ja
    int16_t stop_after_given = 0;       // -jc
    int16_t stop_after_count = 0;
    int16_t disk_reserve_given = 0;     // -jd
    uint64_t disk_reserve = 0;          // bytes to keep free on the target's file system
    int16_t stored_path_switch = 0;     // -jf, read through stored_path
    int16_t backup_switch = 0;          // -jg, read through backups
    int16_t buffer_size_given = 0;      // -jh
    int32_t buffer_size = 16384;
    int16_t index_file_given = 0;       // -ji
    std::string index_file;
    int16_t names_only_display = 0;     // -jl
    int16_t restart_given = 0;          // -jn
    std::string restart_name;
    int16_t numbered_new_name = 0;      // -jo
    int16_t paging_given = 0;           // -jp
    int16_t page_lines = 25;
    int16_t prompt_answer_given = 0;    // -jq
    std::string prompt_answer;
    int16_t recovery_mode = 0;          // -jr
    std::string stored_extensions = ".OKU.ZIP.PAK.ARC.LZH";  // -js
    int16_t test_switch = 0;            // -jt, read through test_level
    int16_t unix_slashes = 0;           // -ju
    int16_t verbose_switch = 0;         // -jv, read through verbosity
    int16_t single_output_given = 0;    // -jw
    std::string single_output_file;
    int16_t start_position_given = 0;   // -jx
    int32_t start_position = 0;
    int16_t auto_yes_given = 0;         // -jy
    std::string auto_yes_letters;
    int16_t single_key_answers = 0;
    int16_t flush_before_question = 0;

    // Flags of switches that are accepted and have no effect (-b, -d, -k, -t, -x alone, -jb,
    // -je, -jk, -jm, -js and -jz alone): the generic flag rule still needs a field to toggle.
    int16_t ignored_flag = 0;

    // Parser state.
    char switch_char = 0;
    bool end_of_switches = false;

    // Command-line words and the fields set after parsing.
    char command = 0;                   // the command letter, E L P T W after finish_settings
    char typed_command = 0;             // the letter as typed (prescan)
    std::string archive_name_arg;       // the archive name as classified (upper case, .OKU added)
    bool archive_name_seen = false;
    std::string base_directory;         // empty or ending in '\' or ':'
    std::vector<std::string> file_name_args;
    int16_t execute_mode = 0;           // command B
    int16_t full_paths = 0;             // command X
    int16_t paged_display = 0;          // command S, or P with -jp
    int16_t verbose_list = 0;           // command V
    int16_t keep_damaged_output = 0;    // -jr

    // Dates of -o and -ob as DOS timestamps, 0 when not set.
    uint32_t after_date = 0;
    uint32_t before_date = 0;
};

// Letters that -jy accepts.
constexpr std::string_view AUTO_YES_LETTERS = "ACDKNORSVY-";

// What the settings ask for, read through named values (inline: selection reads some of them for
// every include-list entry it tries).

// True when -jy was given with the letter (the question it names is answered yes).
inline bool auto_yes(const Settings& s, char letter) {
    return s.auto_yes_given && s.auto_yes_letters.find(letter) != std::string::npos;
}

// True when -h was given with the letter.
inline bool debug_letter(const Settings& s, char letter) {
    return s.debug_given && s.debug_letters.find(letter) != std::string::npos;
}

inline TestLevel test_level(const Settings& s) {
    switch (s.test_switch) {
    case 0: return TestLevel::Off;
    case 1: return TestLevel::ArchiveFirst;
    case 2: return TestLevel::CompareAll;
    default: return TestLevel::CompareNamed;
    }
}

inline Verbosity verbosity(const Settings& s) {
    switch (s.verbose_switch) {
    case 0: return Verbosity::Off;
    case 1: return Verbosity::PathLines;
    case 2: return Verbosity::OneLine;
    default: return Verbosity::Unnumbered;
    }
}

inline PathMatch path_match(const Settings& s) {
    switch (s.path_match_switch) {
    case 0: return PathMatch::NameAnywhere;
    case 2: return PathMatch::WholeDirectories;
    default: return PathMatch::SameDirectory;
    }
}

inline Backups backups(const Settings& s) {
    switch (s.backup_switch) {
    case 0: return Backups::Skip;
    case 2: return Backups::Only;
    default: return Backups::Include;
    }
}

inline StoredPath stored_path(const Settings& s) {
    switch (s.stored_path_switch) {
    case 1: return StoredPath::Whole;
    case 2: return StoredPath::DriveDropped;
    default: return StoredPath::Reduced;
    }
}

inline ProgressShown progress_shown(const Settings& s) {
    switch (s.progress_switch) {
    case 0: return ProgressShown::Percent;
    case 2: return ProgressShown::Bar;
    default: return ProgressShown::None;
    }
}

inline FoundFiles found_files(const Settings& s) {
    switch (s.hidden_switch) {
    case 0: return FoundFiles::Plain;
    case 1: return FoundFiles::HiddenAndSystem;
    default: return FoundFiles::WithDirectories;
    }
}

// -s (and -s0): an archive gets the time of its newest member; -s1 to -s3 leave it alone.
inline bool sets_archive_time(const Settings& s) { return s.archive_time_switch == 1; }

// Packs a date and time into a DOS timestamp.
using platform::make_dos_timestamp;

// Decimal number as the switch parameters take it: leading blanks and a sign, digits up to the
// first other character (none give 0). end receives the position after the digits.
int32_t parse_switch_number(std::string_view text, std::size_t* end = nullptr);
// The same in 64 bits: digits beyond what they can hold are read but no longer counted.
int64_t wide_switch_number(std::string_view text, std::size_t* end);

}  // namespace oku
