// Commands run through the shell: B's command on each member, the command before each volume.
#include "members/dos_command.hpp"

#include "console/console.hpp"
#include "members/member_work.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {

void run_dos_command(Run& run, const std::string& command_line) {
    poll_keyboard(run);
    flush_file(run.console.out);
    flush_file(run.console.err);
    poll_keyboard(run);  // the flush may have found the reader gone
    // A SIGTERM or SIGHUP while the command runs is passed on to it, and ends the run when the
    // command has ended.
    platform::run_shell_command(command_line, run.io.in_fd, run.console.out.fd, run.console.err.fd);
    // The command may have moved or removed directories the run holds open: they are reached anew.
    platform::release_directories(commands_of(run).target_tree);
    if (!platform::break_pending()) return;
    // Ctrl-C went to the command as well (the terminal sends it to the whole process group) and
    // ended it: the run ends at once by the same signal, as the command did.
    run.break_pass_through = platform::break_is_interrupt();
    // Then nothing else is cleaned up: only the temporary file of B that the command was given, a
    // copy of the member this run made, is not left behind.
    const MemberOutput* out = run.member != nullptr ? &run.member->output : nullptr;
    if (run.break_pass_through && run.settings.execute_mode && out != nullptr &&
        out->kind == MemberOutput::Kind::Direct && out->created)
        platform::delete_file(out->shown);
    break_handler(run);
}

}  // namespace oku
