// The exit handler.
#include "driver/exit_handler.hpp"

#include "console/console.hpp"
#include "members/member_work.hpp"
#include "members/output.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {

void exit_handler(Run& run) {
    // Output errors here are of no further use to anybody: nothing below may end the run again.
    try {
        platform::close_file(run.reading.stream);
        if (run.member != nullptr) platform::close_file(run.member->sink.compare);
        // The member being written is given up, one waiting for its next volume keeps its parts.
        end_member_outputs(run);
        platform::close_file(commands_of(run).index_file);
        if (run.settings.quiet_mode != Quiet::Off) reopen_stdout_on_console(run);
        if (run.settings.debug_given && debug_letter(run.settings, 't')) {
            constexpr int64_t DAY = 24LL * 3600 * 100;
            int64_t ticks = static_cast<int64_t>(platform::time_of_day_hundredths()) - run.start_time;
            if (ticks < 0) ticks += DAY;  // the run passed midnight
            write_message(run, format_text("%6ld ticks\n", static_cast<long>(ticks)));
        }
    } catch (...) {
    }
    flush_file(run.console.out);
    flush_file(run.console.err);
}

}  // namespace oku
