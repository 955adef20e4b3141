// The archive-set loop and the command shell.
#include "archive/volumes.hpp"

#include "archive/process.hpp"
#include "console/console.hpp"
#include "members/dos_command.hpp"
#include "members/files.hpp"
#include "members/member_work.hpp"
#include "members/output.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

constexpr char BELL = 7;
// The command shell's line buffer holds 160 bytes with its terminator.
constexpr std::size_t SHELL_LINE_SIZE = 160;

std::string trimmed(const std::string& line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

void command_shell(Run& run) {
    std::string line;
    for (;;) {
        write_stdout(run, "Enter system command.  Type EXIT to end.\nCOMMAND> ");
        read_line(run, line, SHELL_LINE_SIZE);
        const std::string command = trimmed(line);
        if (upper_cased(command) == "EXIT") return;
        if (!command.empty()) run_dos_command(run, command);
    }
}

// The volume command of -vs and -vz, or the shell when no command text was given.
void volume_command(Run& run) {
    const Settings& s = run.settings;
    if (s.volume_command_mode == VolumeCommand::None) return;
    if (s.volume_command.empty()) {
        command_shell(run);
        return;
    }
    if (s.volume_command_mode == VolumeCommand::Shown)
        write_stdout(run, "COMMAND> " + shown_name(run, s.volume_command) + "\n");
    run_dos_command(run, s.volume_command);
}

}  // namespace

void run_archive_set(Run& run, char command, const std::string& archive_name) {
    Settings& s = run.settings;
    run.set = ArchiveSetState{};
    run.set.archive_name = archive_name;
    settle_pending_output(run, commands_of(run).pending);
    run.header.continues_next_volume = false;
    run.header.extended_position = s.start_position_given ? static_cast<uint32_t>(s.start_position) : 0;

    volume_command(run);
    process_archive(run, command);
    if (s.multi_volume) {
        while (run.reading.state.archive_continues) {
            if (s.volume_bell) put_message_char(run, BELL);
            if (!s.assume_yes && !auto_yes(s, 'V')) {
                write_message(run, format_text("OK to process next volume/diskette (%d)? ", run.set.volume_number));
                if (ask_question(run, OnEnter::AskAgain) == Answer::No) {
                    count_error(run, 1);
                    break;
                }
            } else if (next_volume_number(run) == run.set.first_numbered_volume) {
                // Taken without questions, a set whose every volume says another one follows
                // would go round for ever. (Asked, the user may have changed the diskette.)
                const std::string again = volume_name(run.set.archive_name, run.set.first_numbered_volume);
                write_message(run, "Volume numbers wrapped around to " + shown_name(run, again) +
                                       ", which was already processed\n");
                count_error(run);
                break;
            }
            volume_command(run);
            process_archive(run, command);
        }
        if (s.volume_bell) put_message_char(run, BELL);
    }

    // A member whose last part lies in a volume that was not processed keeps what was written.
    settle_pending_output(run, commands_of(run).pending);
    if (run.set.awaiting_continuation) {
        write_message(run, shown_member_name(run, run.set.awaiting_name) + " is continued in a volume that was not processed\n");
        count_error(run);
    }
}

}  // namespace oku
