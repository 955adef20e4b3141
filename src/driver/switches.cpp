// Switch parsing: the two letter tables, the generic flag rule, the parameter forms, the checks
// and aliases of finish_settings, and the date parameters.
#include "driver/switches.hpp"

#include <algorithm>
#include <array>
#include <climits>

#include "platform/casemap.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/list_file.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

using Flag = int16_t Settings::*;

// One letter of a table: the flag its generic rule sets (nullptr for J, which switches the
// table) and whether it has a parameter form.
struct Letter {
    // The upper-case form a switch character is compared with after upper_char.
    char letter;
    Flag flag;
    bool has_parameter;
};

// The table while j_mode is 0; B, D, K, T, X and * store their flag form into ignored_flag, and T
// and X also take a parameter.
constexpr std::array<Letter, 33> MAIN_TABLE = {{
    {'J', nullptr, false},
    {'A', &Settings::hidden_switch, false},
    {'B', &Settings::ignored_flag, false},
    {'C', &Settings::skip_time_check, false},
    {'D', &Settings::ignored_flag, false},
    {'E', &Settings::exclude_paths_mode, false},
    {'F', &Settings::freshen_only, false},
    {'G', &Settings::garble_given, true},
    {'H', &Settings::debug_given, true},
    {'I', &Settings::progress_switch, false},
    {'K', &Settings::ignored_flag, false},
    {'L', &Settings::name_list_output_given, true},
    {'M', &Settings::method_given, true},
    {'N', &Settings::new_files_only, false},
    {'O', &Settings::after_date_given, true},
    {'P', &Settings::path_match_switch, false},
    {'Q', &Settings::query_each_member, false},
    {'R', &Settings::recurse_subdirs, false},
    {'S', &Settings::archive_time_switch, false},
    {'T', &Settings::ignored_flag, true},
    {'U', &Settings::update_only, false},
    {'V', &Settings::multi_volume, true},
    {'W', &Settings::work_directory_given, true},
    {'X', &Settings::ignored_flag, true},
    {'Y', &Settings::assume_yes, false},
    {'Z', &Settings::comment_file_given, true},
    {'?', &Settings::show_help, false},
    {'!', &Settings::list_files_enabled, true},
    {'$', &Settings::volume_labels_enabled, true},
    {'+', &Settings::skip_environment, true},
    {'#', &Settings::match_by_number, false},
    {'&', &Settings::own_critical_handler, false},
    // -* is acted on by the first look at the command line only.
    {'*', &Settings::ignored_flag, false},
}};

// The table after a J has turned j_mode on within the same word; a J here runs the flag rule on
// j_mode again, so "-jj" toggles back to the main table.
constexpr std::array<Letter, 26> J_TABLE = {{
    {'J', nullptr, false},
    {'A', &Settings::raw_control_chars, false},
    {'B', &Settings::ignored_flag, false},
    {'C', &Settings::stop_after_given, true},
    {'D', &Settings::disk_reserve_given, true},
    {'E', &Settings::ignored_flag, false},
    {'F', &Settings::stored_path_switch, false},
    {'G', &Settings::backup_switch, false},
    {'H', &Settings::buffer_size_given, true},
    {'I', &Settings::index_file_given, true},
    {'K', &Settings::ignored_flag, false},
    {'L', &Settings::names_only_display, false},
    {'M', &Settings::ignored_flag, false},
    {'N', &Settings::restart_given, true},
    {'O', &Settings::numbered_new_name, false},
    {'P', &Settings::paging_given, true},
    {'Q', &Settings::prompt_answer_given, true},
    {'R', &Settings::recovery_mode, false},
    {'S', &Settings::ignored_flag, true},
    {'T', &Settings::test_switch, false},
    {'U', &Settings::unix_slashes, false},
    {'V', &Settings::verbose_switch, false},
    {'W', &Settings::single_output_given, true},
    {'X', &Settings::start_position_given, true},
    {'Y', &Settings::auto_yes_given, true},
    {'Z', &Settings::ignored_flag, true},
}};

// A linear search; nullptr for an unknown letter makes parse_switch_word refuse the whole word.
template <std::size_t N>
const Letter* find_letter(const std::array<Letter, N>& table, char c) {
    for (const Letter& l : table)
        if (l.letter == c) return &l;
    return nullptr;
}

const Letter* lookup(bool j_mode, char c) {
    return j_mode ? find_letter(J_TABLE, c) : find_letter(MAIN_TABLE, c);
}

// A lone '+' or '-' after a letter is its flag form, not a parameter: "-g-" clears garble_given,
// while "-gpw" sets the password "pw".
bool is_parameter(std::string_view rest) { return !rest.empty() && rest != "+" && rest != "-"; }

// The generic flag rule at word[i]: '+' stores 1, '-' 0, '0' to '3' the digit plus one (each
// consumed); anything else toggles between 0 and 1 and consumes nothing.
void apply_flag_rule(int16_t& field, std::string_view word, std::size_t& i) {
    if (i < word.size()) {
        const char n = word[i];
        if (n == '+') {
            field = 1;
            ++i;
            return;
        }
        if (n == '-') {
            field = 0;
            ++i;
            return;
        }
        if (n >= '0' && n <= '3') {
            field = static_cast<int16_t>(n - '0' + 1);
            ++i;
            return;
        }
    }
    // "-y" toggles assume_yes and "-yy" toggles it twice, back to where it was; "-e1" stores 2 and
    // consumes the digit.
    field = field ? 0 : 1;
}

// Paths in switch parameters take '/' as a directory separator.
std::string path_parameter(std::string_view rest) {
    std::string s(rest);
    to_backslashes(s);
    return s;
}

[[noreturn]] void invalid_switch(Run& run, std::string_view word) {
    fatal_error(run, FatalText::InvalidSwitch, mask_secrets(word));
}

// A number with an optional K (times 1000) right after it, in 64 bits (a -jd reserve may be
// larger than 4 GB); a product beyond them is the largest value of its sign.
int64_t number_with_k(std::string_view text) {
    constexpr int64_t K = 1000;
    std::size_t end = 0;
    // end is where the number stopped, so the K counts only right after the digits: "64K" gives
    // 64000.
    int64_t n = wide_switch_number(text, &end);
    if (end < text.size() && (text[end] == 'K' || text[end] == 'k')) {
        // The limits are checked before multiplying, so n * 1000 never overflows.
        if (n > INT64_MAX / K) return INT64_MAX;
        if (n < INT64_MIN / K) return INT64_MIN;
        n *= K;
    }
    return n;
}

// 3000000000 becomes INT32_MAX and -3000000000 becomes INT32_MIN.
int32_t clamp32(int64_t n) {
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// 40000 becomes 32767, the most an int16_t field holds.
int16_t clamp16(int64_t n) {
    if (n > INT16_MAX) return INT16_MAX;
    if (n < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(n);
}

// Forms are read in order: an optional V (bell), an optional W, then A (multi_volume 2) or a size
// of digits with an optional K, then an optional S or Z with the command after it. For rest
// "v360ksdir": bell on, "360k" skipped, command "dir" Shown.
void apply_volume_parameter(Settings& s, std::string_view rest) {
    s.multi_volume = 1;
    std::size_t i = 0;
    const auto at = [&](char c) { return i < rest.size() && platform::upper_char(rest[i]) == c; };
    if (at('V')) {
        s.volume_bell = 1;
        ++i;
    }
    if (at('W')) ++i;
    if (at('A')) {
        s.multi_volume = 2;
        ++i;
    } else {
        // A volume size, which only the writing archiver used.
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        if (at('K')) ++i;
    }
    if (at('S') || at('Z')) {
        s.volume_command_mode = at('S') ? VolumeCommand::Shown : VolumeCommand::Silent;
        // i + 1 steps over the S or Z letter; at() has just checked i < rest.size(), so substr
        // stays in range.
        s.volume_command = std::string(rest.substr(i + 1));
    }
}

void apply_exclusion_parameter(Run& run, std::string_view rest) {
    Settings& s = run.settings;
    // rest is non-empty here because only a parameter reaches this function. With list files on
    // and rest starting with list_file_char, the remainder names a file of exclusions.
    if (s.list_files_enabled && rest.front() == s.list_file_char) {
        const std::string name = path_parameter(rest.substr(1));
        if (name.empty()) fatal_error(run, FatalText::MissingFilename, "-x");
        // Each line of the file goes into the exclusion list; the callback reports whether adding
        // it ended as Adding::Done.
        read_list_file(run, name, [&run](const std::string& line) {
            return add_names(run, run.names.exclusion, line, false, false, FoundFiles::Plain, nullptr) == Adding::Done;
        });
        return;
    }
    // A typed name is first converted into the archive's code page; lines from a list file go in
    // as read.
    add_names(run, run.names.exclusion, typed_name_in_code_page(run, path_parameter(rest)), false, false,
              FoundFiles::Plain, nullptr);
}

void apply_main_parameter(Run& run, const std::string& word, char letter, std::string_view rest) {
    Settings& s = run.settings;
    switch (letter) {
    case 'G':
        s.garble_given = 1;
        s.garble_password = std::string(rest);
        break;
    case 'H':
        // H reaches here even with an empty rest, because it always takes a parameter, so a bare
        // "-h" is refused here.
        if (rest.empty()) invalid_switch(run, word);
        s.debug_given = 1;
        s.debug_letters = std::string(rest);
        break;
    case 'L':
        s.name_list_output_given = 1;
        s.name_list_output_file = path_parameter(rest);
        break;
    case 'M':
        // The first character must be a method digit 0 to 4, else the whole word is refused;
        // anything after that digit is ignored.
        if (rest.front() < '0' || rest.front() > '4') invalid_switch(run, word);
        s.method_given = 1;
        s.method_digit = static_cast<int16_t>(rest.front() - '0');
        break;
    case 'O':
        // "-ob<date>" sets the before-date and "-ob-" cancels it; any other text is kept as the
        // after-date.
        if (platform::upper_char(rest.front()) == 'B') {
            const std::string_view date = rest.substr(1);
            if (date == "-") {
                s.before_date_given = 0;
            } else {
                s.before_date_given = 1;
                s.before_date_text = std::string(date);
            }
        } else {
            s.after_date_given = 1;
            s.after_date_text = std::string(rest);
        }
        break;
    case 'T':
        // Only checked: -t0 and -t1 are accepted, and nothing is stored.
        if (rest.front() != '0' && rest.front() != '1') invalid_switch(run, word);
        break;
    case 'V':
        apply_volume_parameter(s, rest);
        break;
    case 'W':
        s.work_directory_given = 1;
        s.work_directory = path_parameter(rest);
        break;
    case 'X':
        apply_exclusion_parameter(run, rest);
        break;
    case 'Z':
        s.comment_file_given = 1;
        s.comment_file = path_parameter(rest);
        break;
    case '!':
        s.list_files_enabled = 1;
        s.list_file_char = platform::upper_char(rest.front());
        break;
    case '$': {
        const char d = platform::upper_char(rest.front());
        const bool letter_ok = d >= 'A' && d <= 'Z';
        // "-$a" and "-$a:" are accepted; "-$ab", "-$a:x" or a non-letter drive are refused.
        if (!letter_ok || rest.size() > 2 || (rest.size() == 2 && rest[1] != ':')) invalid_switch(run, word);
        s.volume_labels_enabled = 1;
        s.volume_label_drive = d;
        break;
    }
    case '+':
        break;  // the environment variable's name was taken by the first look
    default:
        break;
    }
}

void apply_j_parameter(Run& run, const std::string& word, char letter, std::string_view rest) {
    Settings& s = run.settings;
    switch (letter) {
    case 'C':
        s.stop_after_given = 1;
        // parse_switch_number's 64-bit result is clamped into the int16_t count.
        s.stop_after_count = clamp16(parse_switch_number(rest));
        break;
    case 'D':
        s.disk_reserve_given = 1;
        // A negative reserve becomes 0; "-jd2000K" gives 2,000,000.
        s.disk_reserve = static_cast<uint64_t>(std::max<int64_t>(number_with_k(rest), 0));  // negative: none
        break;
    case 'H': {
        const int64_t n = parse_switch_number(rest);
        // Only 2048 to 65535 is allowed: "-jh1024" is refused, "-jh4096" stored.
        if (n < 2048 || n > 65535) invalid_switch(run, word);
        s.buffer_size_given = 1;
        s.buffer_size = static_cast<int32_t>(n);
        break;
    }
    case 'I':
        s.index_file_given = 1;
        s.index_file = path_parameter(rest);
        break;
    case 'N':
        s.restart_given = 1;
        s.restart_name = path_parameter(rest);
        break;
    case 'P': {
        s.paging_given = 1;
        const int64_t n = parse_switch_number(rest);
        // Zero or a negative number still turns paging on but leaves page_lines as it was.
        if (n > 0) s.page_lines = clamp16(n);
        break;
    }
    case 'Q':
        s.prompt_answer_given = 1;
        s.prompt_answer = std::string(rest);
        break;
    case 'S':
        s.stored_extensions = std::string(rest);
        break;
    case 'W':
        s.single_output_given = 1;
        s.single_output_file = path_parameter(rest);
        break;
    case 'X': {
        const int64_t n = number_with_k(rest);
        // A negative start is refused; a large positive one is clamped to INT32_MAX.
        if (n < 0) invalid_switch(run, word);
        s.start_position_given = 1;
        s.start_position = clamp32(n);
        break;
    }
    case 'Y': {
        // The letters are upper-cased before the check, so "-jyr" and "-jyR" mean the same.
        const std::string letters = upper_cased(rest);
        for (char c : letters)
            if (AUTO_YES_LETTERS.find(c) == std::string_view::npos) invalid_switch(run, word);
        s.auto_yes_given = 1;
        s.auto_yes_letters = letters;
        if (letters.find('Y') != std::string::npos) s.single_key_answers = 1;
        if (letters.find('R') != std::string::npos) s.flush_before_question = 1;
        // '-' is looked at last, so "-jyy-" clears both flags even though Y is present.
        if (letters.find('-') != std::string::npos) s.single_key_answers = s.flush_before_question = 0;
        break;
    }
    default:
        break;  // -jz: accepted, no effect
    }
}

}  // namespace

// Resets its fields first, so each run's first look starts from the same state. "-+" alone skips
// the environment, "-+NAME" names its variable instead, and the first non-empty word that is not a
// switch gives the command letter, upper-cased.
char prescan_command_line(Run& run, const std::vector<std::string>& args) {
    Settings& s = run.settings;
    run.console.messages_to_error = false;
    s.skip_environment = 0;
    s.end_of_switches = false;
    s.switch_char = 0;
    s.own_critical_handler = 0;
    s.quiet_mode = Quiet::Off;
    s.environment_name = "OKU_SW";
    char command = 0;
    for (const std::string& w : args) {
        if (is_switch_word(s, w)) {
            // A lone switch character carries no letter and is skipped.
            if (w.size() < 2) continue;
            const char second = w[1];
            if (second == '+') {
                if (w.size() > 2)
                    s.environment_name = w.substr(2);
                else
                    s.skip_environment = 1;
            } else if (w == "-&") {
                s.own_critical_handler = 1;
            } else if (w == "-*") {
                s.quiet_mode = Quiet::Output;
            } else if (w.size() >= 3 && second == '*' && w[2] == '1') {
                s.quiet_mode = Quiet::OutputButFatal;
            } else if (w.size() == 2 && second == w[0]) {
                s.end_of_switches = true;
            }
        } else if (command == 0 && !w.empty()) {
            command = platform::upper_char(w.front());
        }
    }
    // P and S put member text on standard output, as the usage text says, so messages are sent to
    // standard error.
    if (command == 'P' || command == 'S') run.console.messages_to_error = true;
    s.typed_command = command;
    return command;
}

// Starts again from default Settings but keeps the fields the first look set (-+, -&, -*, the
// command), so a second parse cannot lose them.
void reset_settings(Settings& s) {
    Settings fresh;
    fresh.environment_name = s.environment_name;
    fresh.skip_environment = s.skip_environment;
    fresh.own_critical_handler = s.own_critical_handler;
    fresh.quiet_mode = s.quiet_mode;
    fresh.typed_command = s.typed_command;
    s = std::move(fresh);
}

// The first switch word fixes switch_char to '-', and from then on a word is a switch only when it
// starts with that character; a word starting with '/' never is, and after end_of_switches no word
// is.
bool is_switch_word(Settings& s, std::string_view word) {
    if (s.end_of_switches || word.empty()) return false;
    if (s.switch_char != 0) return word.front() == s.switch_char;
    if (word.front() != '-') return false;
    s.switch_char = '-';
    return true;
}

void parse_switch_word(Run& run, const std::string& word) {
    Settings& s = run.settings;
    // A word of one character twice, as "--", ends the switches instead of being parsed.
    if (word.size() == 2 && word[0] == word[1]) {
        s.end_of_switches = true;
        return;
    }
    // j_mode belongs to this word only, so each word starts in the main table.
    int16_t j_mode = 0;
    std::size_t i = 1;
    while (i < word.size()) {
        const char c = platform::upper_char(word[i++]);
        const Letter* l = lookup(j_mode != 0, c);
        if (l == nullptr) invalid_switch(run, word);
        const std::string_view rest = std::string_view(word).substr(i);
        // Main-table H takes the rest as its parameter even when it is empty or a lone sign.
        const bool always_parameter = j_mode == 0 && c == 'H';
        // A parameter uses up the rest of the word, hence the return.
        if (l->has_parameter && (is_parameter(rest) || always_parameter)) {
            if (j_mode)
                apply_j_parameter(run, word, c, rest);
            else
                apply_main_parameter(run, word, c, rest);
            return;
        }
        if (l->flag == &Settings::progress_switch) s.progress_chosen = true;
        // For J the flag rule works on j_mode itself. "-jyr": J toggles j_mode to 1 and consumes
        // nothing, then Y is found in the J table with parameter "r" and goes to
        // apply_j_parameter.
        apply_flag_rule(l->flag ? s.*(l->flag) : j_mode, word, i);
    }
}

// Walks a word as parse_switch_word does, without touching the settings, so that a -g password
// shows as "***" in messages: "-ygpw" becomes "-yg***". A word that is not a switch comes back
// unchanged.
std::string mask_secrets(std::string_view word) {
    if (word.size() < 2 || word.front() != '-') return std::string(word);
    bool j_mode = false;
    std::size_t i = 1;
    while (i < word.size()) {
        const char c = platform::upper_char(word[i++]);
        const Letter* l = lookup(j_mode, c);
        if (l == nullptr) {
            // The word is not understood from here on: hide whatever follows a G.
            const std::size_t g = word.find_first_of("gG", i - 1);
            if (g != std::string_view::npos && g + 1 < word.size())
                return std::string(word.substr(0, g + 1)) + "***";
            return std::string(word);
        }
        const std::string_view rest = word.substr(i);
        // The same parameter test as parse_switch_word; only a main-table G is masked, and any
        // other parameter leaves the word as it is.
        if (l->has_parameter && (is_parameter(rest) || (!j_mode && c == 'H'))) {
            if (!j_mode && c == 'G') return std::string(word.substr(0, i)) + "***";
            return std::string(word);
        }
        if (l->flag == nullptr) {
            // j_mode is carried in an int16_t so the same flag rule can toggle or set it.
            int16_t m = j_mode ? 1 : 0;
            apply_flag_rule(m, word, i);
            j_mode = m != 0;
        } else {
            // The rule runs on a scratch value only to step over a '+', '-' or digit it consumes.
            int16_t scratch = 0;
            apply_flag_rule(scratch, word, i);
        }
    }
    return std::string(word);
}

// Spaces are copied as they are and each space-free piece is masked on its own: "-y  -gpw" becomes
// "-y  -g***".
std::string mask_switch_string(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            out += ' ';
            ++i;
            continue;
        }
        std::size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        out += mask_secrets(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// First maps B, S, V and X onto E, P, L and E with the mode flag each implies, then checks the
// names and fills in defaults.
void finish_settings(Run& run) {
    Settings& s = run.settings;
    switch (s.command) {
    case 'B':
        s.command = 'E';
        s.execute_mode = 1;
        if (!s.single_output_given) {
            // B extracts into OKUTEMP.$$$ unless -jw named another file.
            s.single_output_file = "OKUTEMP.$$$";
            s.single_output_given = 1;
        }
        break;
    case 'P':
        if (s.paging_given) s.paged_display = 1;
        break;
    case 'S':
        s.command = 'P';
        s.paged_display = 1;
        break;
    case 'V':
        s.command = 'L';
        s.verbose_list = 1;
        break;
    case 'X':
        s.command = 'E';
        s.full_paths = 1;
        break;
    default:
        break;
    }
    if (!s.archive_name_seen) fatal_error(run, Fatal::ArchiveNameMissing);
    const TestLevel level = test_level(s);
    const bool compares = level == TestLevel::CompareAll || level == TestLevel::CompareNamed;
    // A comparing test level cannot be used together with -e, in either of its forms.
    if (compares && s.exclude_paths_mode) fatal_error(run, FatalText::CantUseTestLevel, "-e or -e1");

    // The entries hold references into s, so the loop checks the names as parsed: any name given
    // by its switch must be non-empty.
    const struct {
        int16_t given;
        const std::string& name;
        const char* shown;
    } names[] = {
        {s.work_directory_given, s.work_directory, "-w"},
        {s.single_output_given, s.single_output_file, "-jw"},
        {s.name_list_output_given, s.name_list_output_file, "-l"},
        {s.index_file_given, s.index_file, "-ji"},
        {s.restart_given, s.restart_name, "-jn"},
    };
    for (const auto& n : names)
        if (n.given && n.name.empty()) fatal_error(run, FatalText::MissingFilename, n.shown);
    // -z with no file name is refused only when the command has become E.
    if (s.command == 'E' && s.comment_file_given && s.comment_file.empty())
        fatal_error(run, FatalText::MissingFilename, "-z");

    // With no names given, "*.*" stands for every member.
    if (s.file_name_args.empty()) s.file_name_args.push_back("*.*");
    if (!s.method_given) s.method_digit = 1;
    if (s.recovery_mode) s.keep_damaged_output = 1;
    // A stop count of 0 becomes the number of name arguments; with none given, the "*.*" default
    // above makes it 1.
    if (s.stop_after_given && s.stop_after_count == 0)
        s.stop_after_count = static_cast<int16_t>(s.file_name_args.size());
    // With no drive from -$, a base directory such as "A:\DIR" supplies it.
    if (s.volume_labels_enabled && s.volume_label_drive == 0 && s.base_directory.size() > 1 &&
        s.base_directory[1] == ':')
        s.volume_label_drive = s.base_directory[0];
}

uint32_t parse_date_parameter(Run& run, const std::string& text) {
    // The first twelve characters are padded with '0's, so omitted trailing fields count as 0:
    // "970115" is 1997-01-15 00:00:00, but "9701" has day 0 and is refused.
    std::string digits = text.substr(0, 12) + "000000000000";
    int field[6];
    for (int k = 0; k < 6; ++k) {
        const char a = digits[2 * k], b = digits[2 * k + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9') fatal_error(run, FatalText::InvalidDate, text);
        field[k] = (a - '0') * 10 + (b - '0');
    }
    const int month = field[1], day = field[2], hour = field[3], minute = field[4], second = field[5];
    // The day is checked only against 1 to 31, whatever the month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        fatal_error(run, FatalText::InvalidDate, text);
    // A two-digit year of 80 to 99 is in the 1900s and 00 to 79 in the 2000s: "050301" is
    // 2005-03-01.
    const int year = field[0] >= 80 ? 1900 + field[0] : 2000 + field[0];
    return make_dos_timestamp(year, month, day, hour, minute, second);
}

}  // namespace oku
