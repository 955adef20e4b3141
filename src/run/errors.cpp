// Fatal errors, counted errors and breaks.
#include "run/errors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// The printf format of a message (a %s takes the text, a %d or %ld the number) and its exit code.
struct FatalInfo {
    const char* format;
    int code;
};

constexpr FatalInfo fatal_table(Fatal m) {
    switch (m) {
    case Fatal::OutOfMemory: return {"Out of memory", 8};
    case Fatal::SignalFailed: return {"Signal failed", 2};
    case Fatal::NoHelp: return {"No help", 2};
    case Fatal::ArgTableOverflow: return {"Arg table overflow", 7};
    case Fatal::ArchiveNameMissing: return {"Archive name argument missing", 7};
    case Fatal::PasswordMissing: return {"Password option missing", 7};
    case Fatal::NoStrings: return {"No strings were entered", 7};
    case Fatal::DiskFull: return {"Can't write file. Disk full?", 5};
    case Fatal::HeaderCrcError: return {"Header CRC error!", 3};
    case Fatal::EnvelopeViolated:
        return {"*** The OKU-SECURITY envelope on this archive has been violated!!!", 4};
    case Fatal::BadHeader: return {"Bad header", 2};
    case Fatal::UnexpectedEnd: return {"Can't read file or unexpected end of file", 2};
    case Fatal::InvalidCommentHeader: return {"Invalid comment header", 2};
    case Fatal::InvalidVolumeSequence: return {"Invalid multiple volume file sequence", 2};
    }
    return {"", 2};
}

constexpr FatalInfo fatal_table(FatalText m) {
    switch (m) {
    case FatalText::MissingFilename: return {"Missing filename argument for %s", 7};
    case FatalText::InvalidDate: return {"Invalid date string: %s", 7};
    case FatalText::CantUseTestLevel: return {"Can't use -jt1 or -jt2 with %s", 7};
    case FatalText::InvalidSwitch: return {"Invalid switch: %s", 7};
    case FatalText::CantOpen: return {"Can't open %s", 6};
    case FatalText::CantFindRestart: return {"Can't find restart file: %s", 2};
    case FatalText::NotAnArchive: return {"%s is not an OKU archive", 2};
    case FatalText::InvalidParameterString: return {"Invalid parameter string: %s", 2};
    case FatalText::ProgramDamaged: return {"Program file %s is damaged", 2};
    case FatalText::ProgramUnchecked: return {"Program file %s carries no check value", 2};
    case FatalText::UnknownCodePage: return {"Unknown code page: %s (437, 850, 852, 866 or 932)", 2};
    case FatalText::JsonNotForCommand: return {"Can't use --json with command %s (only L, V and T)", 7};
    case FatalText::BadThreadCount: return {"Bad thread count: %s (1 to 256)", 7};
    }
    return {"", 2};
}

constexpr FatalInfo fatal_table(FatalNumber m) {
    switch (m) {
    case FatalNumber::FoundErrors: return {"Found %5ld error(s)!", 2};
    case FatalNumber::CantSeek: return {"Can't seek to position %ld in file", 2};
    }
    return {"", 2};
}

// Standard output goes to the terminal again: the controlling terminal when there is one,
// otherwise the standard output the run started with.
}  // namespace

int exit_code_for_message(Fatal message) { return fatal_table(message).code; }
int exit_code_for_message(FatalText message) { return fatal_table(message).code; }
int exit_code_for_message(FatalNumber message) { return fatal_table(message).code; }

std::string fatal_text(Fatal message) { return fatal_table(message).format; }

std::string fatal_text(FatalText message, std::string_view text) {
    // The text is put in place, not formatted: a '%' in it is shown as it is. It ends at a NUL,
    // as a text typed at a prompt always has in these messages.
    text = text.substr(0, text.find('\0'));
    const std::string_view format = fatal_table(message).format;
    const std::size_t at = format.find("%s");
    return std::string(format.substr(0, at)).append(text).append(format.substr(at + 2));
}

std::string fatal_text(FatalNumber message, long number) {
    return format_text(fatal_table(message).format, number);
}

std::string vformat_text(const char* format, va_list args) {
    std::string out(160, '\0');
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(out.data(), out.size() + 1, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) > out.size()) {
        out.assign(static_cast<std::size_t>(n), '\0');
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = vformat_text(format, args);
    va_end(args);
    return s;
}

void end_run(int exit_code) { throw RunEnd{exit_code}; }

void end_run(RunEnd end) { throw end; }

namespace {

// Ends the run with the message, and the message's exit code (unless one is set).
[[noreturn]] void end_with_message(Run& run, std::string text, int code) {
    if (run.exit_code == 0) run.exit_code = code;
    end_run(RunEnd{run.exit_code, RunEnd::Shown::Fatal, std::move(text)});
}

// A failure while a break is pending is the break's doing (an open, read or write that it
// ended): the break is what the run reports.
void act_on_pending_break(Run& run) {
    if (platform::break_pending()) break_handler(run);
}

}  // namespace

void fatal_error(Run& run, Fatal message) {
    act_on_pending_break(run);
    end_with_message(run, fatal_text(message), exit_code_for_message(message));
}

void fatal_error(Run& run, FatalText message, std::string_view text) {
    act_on_pending_break(run);
    end_with_message(run, fatal_text(message, text), exit_code_for_message(message));
}

void fatal_error(Run& run, FatalNumber message, long number) {
    act_on_pending_break(run);
    end_with_message(run, fatal_text(message, number), exit_code_for_message(message));
}

void open_or_fail(Run& run, platform::File& f, const std::string& path, std::string_view mode) {
    if (!platform::open_file(f, path, mode)) fatal_error(run, FatalText::CantOpen, path);
}

void count_error(Run& run, int code) {
    ++run.error_count;
    if (run.exit_code == 0) run.exit_code = code;
}

void count_error_replacing_code(Run& run, int code) {
    ++run.error_count;
    run.exit_code = code;
}

void break_handler(Run& run) {
    if (platform::output_closed()) {
        // The reader of the output has gone: nobody is left to read a message. The run ends as
        // a break ends it, without one.
        platform::ignore_breaks();
        end_run(2);
    }
    if (run.break_pass_through) {
        // The run ends at once, without the exit handler (the command's caller has removed what it
        // must not leave behind).
        flush_file(run.console.out);
        flush_file(run.console.err);
        platform::raise_default_break();
    }
    platform::ignore_breaks();
    end_run(RunEnd{2, RunEnd::Shown::Break, {}});
}


}  // namespace oku
