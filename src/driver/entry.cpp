// The program's entry and main flow: start-up, the default switches, the command line, the
// finishing steps, the name lists, every archive that matches the archive name, and the end.
#include "driver/entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "archive/json_listing.hpp"
#include "archive/listing.hpp"
#include "archive/volumes.hpp"
#include "console/console.hpp"
#include "driver/exit_handler.hpp"
#include "driver/linux_options.hpp"
#include "driver/self_check.hpp"
#include "driver/switches.hpp"
#include "driver/version.hpp"
#include "members/files.hpp"
#include "members/member_work.hpp"
#include "members/search.hpp"
#include "platform/casemap.hpp"
#include "platform/charset.hpp"
#include "platform/codepage.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/list_file.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// Command letters, in the places the command table gives them ('?' fills the gaps and is no
// command).
constexpr std::string_view COMMAND_TABLE = "?B??E??I??L???P?ST?VWX??";
// Commands whose first word after the archive name may name an existing directory as the base
// directory.
constexpr std::string_view BASE_DIRECTORY_COMMANDS = "BEX";
// The longest line of a switch file.
constexpr std::size_t SWITCH_LINE_MAX = 511;
// The line buffer for the command of command B.
constexpr std::size_t COMMAND_LINE_SIZE = 2600;
// The password prompt reads at most 79 characters.
constexpr std::size_t PASSWORD_SIZE = 80;

bool is_command_letter(char c) { return c != '?' && COMMAND_TABLE.find(c) != std::string_view::npos; }

// Standard output to the null device for the whole run (-* and -*1).
void discard_stdout(Run& run) {
    Console& c = run.console;
    c.null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (c.null_fd >= 0) platform::attach_fd(c.out, c.null_fd, false, true);
}

// The switch string of the switch file: the command part (the line for the command letter as
// typed) followed by the common part (the first "+ " line).
std::string read_switch_file(Run& run, const std::string& path, bool& line_taken) {
    platform::File f;
    open_or_fail(run, f, path, "r");
    std::string common, command_part, line;
    bool common_taken = false;
    line_taken = false;
    while (platform::read_line(f, line, SWITCH_LINE_MAX)) {
        poll_keyboard(run);  // a switch file may never end (a device, a FIFO)
        if (line.size() >= 2 && line[0] == '+' && line[1] == ' ') {
            if (!common_taken) {
                common = line.substr(1);
                common_taken = line_taken = true;
            }
        } else if (line.size() >= 2 && run.settings.typed_command != 0 && platform::upper_char(line[0]) == run.settings.typed_command &&
                   line[1] == ' ') {
            command_part = line.substr(2);
            line_taken = true;
            break;
        }
    }
    poll_keyboard(run);  // the read that a break ended looks like the end of the file
    return command_part + common;
}

void read_default_switches(Run& run) {
    Settings& s = run.settings;
    s.switch_char = 0;
    if (s.skip_environment) return;
    const std::optional<std::string> value = run_getenv(run, s.environment_name);
    if (!value) return;

    std::string switches = *value;
    std::string source_name = s.environment_name;
    const std::size_t first = value->find_first_not_of(' ');
    // A value that begins with a switch is the switch string; anything else names a switch
    // file (a leading '/' begins a Linux path).
    if (first != std::string::npos && (*value)[first] != '-') {
        const std::string path = value->substr(first);
        bool line_taken = false;
        switches = read_switch_file(run, path, line_taken);
        if (line_taken) source_name = path;
    }
    print_paged(run, "Using environment variable: " + shown_name(run, source_name) + "=" +
                         shown_name(run, mask_switch_string(switches)) + "\n");

    std::size_t i = 0;
    while (i < switches.size()) {
        if (switches[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = switches.find(' ', i);
        if (j == std::string::npos) j = switches.size();
        std::string piece = switches.substr(i, j - i);
        i = j;
        if (s.unix_slashes) to_backslashes(piece);
        if (is_switch_word(s, piece)) parse_switch_word(run, piece);
    }
    if (!s.unix_slashes) s.switch_char = 0;
}

void set_archive_name(Run& run, const std::string& word) {
    if (word.size() > PATH_MAX_CHARS) fatal_error(run, FatalText::CantOpen, word);
    std::string name = upper_cased(word);
    if (!name.empty() && name.back() == '.') {
        name.pop_back();
    } else if (name.find('.', split_path(name)) == std::string::npos) {
        name += ".OKU";
    }
    if (name.size() > PATH_MAX_CHARS) fatal_error(run, FatalText::CantOpen, name);
    run.settings.archive_name_arg = name;
    run.settings.archive_name_seen = true;
}

void classify_word(Run& run, std::string word) {
    Settings& s = run.settings;
    to_backslashes(word);  // a Linux user's path separators
    if (s.command == 0) {
        const char letter = word.size() == 1 ? platform::upper_char(word[0]) : 0;
        if (!is_command_letter(letter)) {
            write_message(run, "Invalid command: " + shown_name(run, word) + "\n\n");
            fatal_error(run, Fatal::NoHelp);
        }
        s.command = letter;
        return;
    }
    if (!s.archive_name_seen) {
        set_archive_name(run, word);
        return;
    }
    if (s.file_name_args.empty() && s.base_directory.empty() && !word.empty()) {
        const char last = word.back();
        if (last == '\\' || last == ':') {
            s.base_directory = word;
            return;
        }
        if (BASE_DIRECTORY_COMMANDS.find(s.command) != std::string_view::npos && is_directory(word)) {
            s.base_directory = word + "\\";
            return;
        }
    }
    if (s.file_name_args.size() >= MAX_FILE_NAME_ARGS) fatal_error(run, Fatal::ArgTableOverflow);
    s.file_name_args.push_back(word);
}

void read_command_line(Run& run, const std::vector<std::string>& args) {
    Settings& s = run.settings;
    for (std::string word : args) {
        if (s.unix_slashes) to_backslashes(word);
        if (is_switch_word(s, word)) {
            parse_switch_word(run, word);
            continue;
        }
        classify_word(run, word);
    }
}

void set_dates(Run& run) {
    Settings& s = run.settings;
    if (!s.after_date_given && !s.before_date_given) return;
    const platform::LocalTime now = platform::local_now();
    const uint32_t today = make_dos_timestamp(now.year, now.month, now.day, 0, 0, 0);
    s.before_date = s.before_date_text.empty() ? today : parse_date_parameter(run, s.before_date_text);
    s.after_date = s.after_date_text.empty() ? today : parse_date_parameter(run, s.after_date_text);
}

void ask_for_prompts(Run& run) {
    Settings& s = run.settings;
    if (s.command == 'W') {
        enter_search_strings(run);
    } else if (s.execute_mode) {
        if (s.prompt_answer_given && !s.prompt_answer.empty()) {
            run.system_command = s.prompt_answer;
        } else {
            std::string line;
            do {
                write_stdout(run, "Enter system command: ");
                read_line(run, line, COMMAND_LINE_SIZE);
            } while (line.empty());
            run.system_command = line;
        }
    }
    if (s.garble_given && s.garble_password == "?") {
        write_message(run, "Enter garble password: ");
        std::string typed;
        read_secret_line(run, typed, PASSWORD_SIZE);
        wipe(s.garble_password);
        s.garble_password = typed;
        wipe(typed);
    }
    if (s.garble_given && s.garble_password.empty()) fatal_error(run, Fatal::PasswordMissing);
}

// The code page of this run (--codepage=N, OKU_CODEPAGE, or 437), taken off the words, and
// whether the locale is UTF-8 (LC_ALL, else LC_CTYPE, else LANG, as the C library reads them).
void choose_code_page(Run& run, std::vector<std::string>& words) {
    const CodePageChoice choice = take_code_page_option(words, run_getenv(run, std::string(CODE_PAGE_VARIABLE)));
    platform::select_code_page(choice.page != 0 ? choice.page : platform::DEFAULT_CODE_PAGE);
    // The locale of the run's character type, as the C library takes it from the environment.
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::optional<std::string> value = run_getenv(run, variable);
        if (value && !value->empty()) {
            locale = *value;
            break;
        }
    }
    const std::string codeset = platform::locale_codeset(locale);
    run.console.utf8_locale = platform::locale_is_utf8(locale) || platform::locale_is_utf8(codeset);
    if (!run.console.utf8_locale) run.console.locale_codeset = codeset;
    if (choice.page == 0) fatal_error(run, FatalText::UnknownCodePage, choice.text);
}

// The threads that decode members (--threads=N, OKU_THREADS, or the processors the process may
// use), taken off the words; with one, every member is decoded on the run's own thread.
void choose_threads(Run& run, std::vector<std::string>& words) {
    const ThreadsChoice choice =
        take_threads_option(words, run_getenv(run, std::string(THREADS_VARIABLE)), platform::usable_processors());
    if (choice.count == 0) fatal_error(run, FatalText::BadThreadCount, choice.text);
    run.io.threads = choice.count;
    if (choice.count == 1) run.io.decode_ahead = false;
}

// --json: standard output holds the JSON lines alone, and all the run writes there otherwise goes
// to standard error (also a fatal message that -*1 shows).
void send_json_to_stdout(Run& run, JsonListing& json) {
    Console& c = run.console;
    run.json = &json;
    platform::attach_fd(json.out, run.io.out_fd, false, true);
    platform::attach_fd(c.out, run.io.err_fd, false, true);
    c.original_out_fd = run.io.err_fd;
}

// The commands that write JSON lines: l, v and t. Any other with --json is a command-line error,
// so that a script never takes its text for JSON.
void check_json_command(Run& run) {
    const char command = run.settings.command;
    if (run.json != nullptr && command != 'L' && command != 'V' && command != 'T')
        fatal_error(run, FatalText::JsonNotForCommand, std::string(1, command));
}

void build_include_list(Run& run) {
    Settings& s = run.settings;
    init_name_list(run.names.include, INCLUDE_LIST_CAPACITY, s.file_name_args.size() > 1, true);
    run.names.arg_hits.assign(s.file_name_args.size(), 0);
    for (std::size_t j = 0; j < s.file_name_args.size(); ++j) {
        const std::string& arg = s.file_name_args[j];
        if (s.list_files_enabled && !arg.empty() && arg.front() == s.list_file_char) {
            const std::string path = arg.substr(1);
            if (path.empty()) fatal_error(run, FatalText::MissingFilename, arg);
            run.names.arg_hits[j] = 1;
            const bool complete = read_list_file(run, path, [&run](const std::string& line) {
                return add_names(run, run.names.include, line, false, false, FoundFiles::Plain, nullptr) == Adding::Done;
            });
            if (!complete) {
                // Names of the file were left out (the message says which): the run may not end
                // as if every name had been taken.
                count_error(run, 1);
                break;
            }
        } else {
            int added = 0;
            const Adding r = add_names(run, run.names.include, typed_name_in_code_page(run, arg), false, false,
                                       FoundFiles::Plain, &added);
            run.names.arg_hits[j] = added;
            if (r == Adding::NoRoom) break;
        }
    }
}

void write_name_list_file(Run& run) {
    const std::string& path = run.settings.name_list_output_file;
    platform::File f;
    // The user names the file: it may be a device (/dev/null, a printer).
    if (!open_output_checked(run, f, path, "w")) fatal_error(run, FatalText::CantOpen, path);
    for (int i = 0; i < run.names.include.count(); ++i)
        if (!platform::write_text(f, get_name(run.names.include, i) + "\n")) fatal_error(run, Fatal::DiskFull);
    if (!platform::close_file(f)) fatal_error(run, Fatal::DiskFull);
}

void set_name_states(Run& run) {
    const Settings& s = run.settings;
    run.names.states.assign(static_cast<std::size_t>(run.names.include.count()) + 1, NameState::Active);
    if (!s.restart_given || s.restart_name.empty()) return;
    // The entries hold typed names in the code page, upper-cased there.
    std::string wanted = typed_name_in_code_page(run, s.restart_name);
    if (wanted != s.restart_name) upper_case_string(wanted);
    for (int i = 0; i < run.names.include.count(); ++i) {
        if (get_name(run.names.include, i) == wanted) {
            for (int k = 0; k < i; ++k) run.names.states[static_cast<std::size_t>(k)] = NameState::BeforeRestart;
            return;
        }
    }
    fatal_error(run, FatalText::CantFindRestart, s.restart_name);
}

int main_flow(Run& run, const std::vector<std::string>& all_args, JsonListing& json) {
    Settings& s = run.settings;
    run.exit_code = 0;
    std::vector<std::string> args = all_args;
    if (take_json_option(args)) send_json_to_stdout(run, json);
    choose_code_page(run, args);
    choose_threads(run, args);
    run.start_time = platform::time_of_day_hundredths();
    prescan_command_line(run, args);
    if (s.quiet_mode != Quiet::Off) discard_stdout(run);
    // -&: Linux system calls already fail back to their caller, which is what the DOS handler
    // was installed to achieve; there is nothing to install.
    upper_case_string(s.environment_name);
    init_name_list(run.names.exclusion, EXCLUSION_LIST_CAPACITY, false, false);
    add_names(run, run.names.exclusion, TEMP_FILE_PATTERN, false, false, FoundFiles::Plain, nullptr);
    reset_settings(s);

    print_paged(run, format_text("%s %s  Extract-only archive reader  %s\n", PROGRAM_NAME, PROGRAM_VERSION,
                                 RELEASE_DATE));
    if (args.empty()) fatal_error(run, Fatal::NoHelp);

    read_default_switches(run);
    read_command_line(run, args);
    check_json_command(run);

    if (s.command == 'I') return check_program_file(run);
    if (s.show_help) fatal_error(run, Fatal::NoHelp);
    for (std::string* text : {&s.base_directory, &s.stored_extensions, &s.index_file, &s.name_list_output_file,
                              &s.restart_name, &s.work_directory, &s.single_output_file, &s.comment_file})
        platform::upper_case_typed(*text);
    finish_settings(run);
    set_dates(run);
    ask_for_prompts(run);
    poll_keyboard(run);

    build_include_list(run);
    if (s.name_list_output_given) write_name_list_file(run);
    if (s.index_file_given) {
        if (!open_named_output(run, commands_of(run).index_file, s.index_file, "a"))
            fatal_error(run, FatalText::CantOpen, s.index_file);
        write_index(run, "File Date  Time        Position Filename\n");
    }
    set_name_states(run);

    init_name_list(run.names.archives, ARCHIVE_LIST_CAPACITY, false, false);
    add_names(run, run.names.archives, s.archive_name_arg, true, s.recurse_subdirs != 0, found_files(s), nullptr);
    if (run.names.archives.count() == 0) {
        write_message(run, "Can't find " + shown_name(run, s.archive_name_arg) + "\n");
        count_error_replacing_code(run, exit_code_for_message(FatalText::CantOpen));
    }
    for (int i = 0; i < run.names.archives.count(); ++i) {
        poll_keyboard(run);
        run_archive_set(run, s.command, get_name(run.names.archives, i));
    }

    for (std::size_t j = 0; j < s.file_name_args.size(); ++j) {
        if (run.names.arg_hits[j] == 0 && s.file_name_args[j] != "...") {
            write_message(run, "Can't find " + shown_name(run, s.file_name_args[j]) + "\n");
            count_error(run, 1);
        }
    }
    if (run.error_count > 0) fatal_error(run, FatalNumber::FoundErrors, run.error_count);
    return run.exit_code;
}

}  // namespace

RunOutcome run_program_outcome(const std::vector<std::string>& args, const RunIo& io) {
    Run run(io);
    MemberCommands commands;
    run.commands = &commands;
    JsonListing json;
    platform::install_break_handlers();
    RunOutcome outcome;
    try {
        try {
            outcome.exit_code = main_flow(run, args, json);
        } catch (const std::bad_alloc&) {
            fatal_error(run, Fatal::OutOfMemory);
        }
    } catch (const RunEnd& end) {
        if (run.json) write_json_at_run_end(run, end);
        show_run_end(run, end);
        outcome.exit_code = end.code;
    }
    exit_handler(run);
    // Also when only the exit handler's last flush found the reader gone.
    outcome.output_closed = platform::output_closed();
    if (commands.ahead) outcome.members_decoded_ahead = commands.ahead->replayed;
    outcome.members_streamed = commands.members_streamed;
    platform::restore_break_handlers();
    return outcome;
}

int run_program(const std::vector<std::string>& args, const RunIo& io) {
    return run_program_outcome(args, io).exit_code;
}

}  // namespace oku
