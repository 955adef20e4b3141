// Questions and answers, keyboard input, and the two text printers that write to the message
// stream and pause after each screen with -jp.
//
// Every question goes through ask_yes_no: it shows "[YNAQ] ", reads a key or a line and
// understands Yes, No, Always and Quit. Quit ends the run with exit code 0. Input comes from the
// terminal, or from standard input when it is redirected; input that ends when an answer is
// needed is the fatal "Can't read file or unexpected end of file", so a run never waits on
// input that cannot come.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/progress.hpp"
#include "platform/charset.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"
#include "run/console_state.hpp"

namespace oku {

struct Run;
struct RunEnd;


// The stream that questions, status words and most messages go to.
platform::File& message_stream(Run& run);

// Text to a stream (flushed right away when it is a terminal, so prompts show).
void write_stream(Run& run, platform::File& f, std::string_view text);
void put_message_char(Run& run, char c);
void put_newline(Run& run);
void write_message(Run& run, std::string_view text);
void write_stdout(Run& run, std::string_view text);

// The answer to a question.
enum class Answer { No, Yes };
// What an empty answer (Enter alone) means.
enum class OnEnter { AskAgain, Yes, No };
// What the answer Always does besides answering yes: it answers every later question too
// (sets assume_yes), or it ends the pauses of -jp (clears paging_given).
enum class OnAlways { YesToAll, EndPaging };

// Asks with "[YNAQ] " and reads the answer; Quit ends the run with exit code 0.
Answer ask_yes_no(Run& run, OnEnter enter, OnAlways always);
inline Answer ask_question(Run& run, OnEnter enter) { return ask_yes_no(run, enter, OnAlways::YesToAll); }
inline Answer ask_continue(Run& run) { return ask_yes_no(run, OnEnter::Yes, OnAlways::EndPaging); }

// How far a paged printer got: all of its text, or up to a pause where the user answered no.
enum class Printed { All, Stopped };

// Writes the text to the message stream; with -jp pauses after each screen. Stopped when the
// user answered no at a pause (the rest of the text is not written).
Printed print_paged(Run& run, std::string_view text);
// As print_paged, with the comment's control characters shown as '?' unless -ja (see Shown).
Printed print_filtered(Run& run, std::string_view text);

// How text that comes from an archive, the disk or the command line is shown on the console.
// Unless -ja asks for raw control characters, a character that a terminal would act on is shown
// as '?': below 32, DEL (127) and the C1 controls (U+0080 to U+009F). A comment keeps TAB, LF
// and CR, which only lay its text out; a name or path keeps TAB but not LF or CR, so that it can
// never begin a line of its own that looks like the program's. Files the program writes (the name
// list, the index file) keep the bytes as stored.
//
// Where the text goes decides its form (ShownForm):
// - Stored: a pipe or a file. Member names and comments are the archive's bytes, so that what
//   scripts read does not change; of the bytes of 128 and above only the 8-bit CSI (0x9B, which
//   a 7-bit cut of a name turns into ESC) is a control, the others are the code page's letters.
// - Utf8: a terminal whose locale is UTF-8. Archive text is converted from its code page;
//   disk and command-line text is taken as UTF-8, a byte that is no valid UTF-8 shown as '?'.
// - Codeset: a terminal whose locale is another (C, POSIX, ISO-8859-1, KOI8-R, EUC-JP): text is
//   converted to the locale's codeset, each character it lacks shown as '?' (one a column: two for
//   a double-byte character of 932, so that the columns stay those of the archive's bytes). Disk
//   and command-line text is taken as UTF-8 when it is valid UTF-8, else as the locale's own.
//   Controls are found among the characters, before the conversion, so that a multi-byte
//   codeset's own bytes are never taken for them.
// With -ja the text is still converted; only the controls are left as they are.
enum class Shown { Name, Comment };
enum class ShownForm { Stored, Utf8, Codeset };
// Whether the message stream is a terminal (asked of the system once a descriptor).
bool messages_on_terminal(const Run& run);
// The form of text on the message stream.
ShownForm shown_form(const Run& run);
bool shows_utf8(const Run& run);  // shown_form is Utf8
// The conversion to the codeset of the run's locale (ShownForm::Codeset).
platform::Charset& terminal_charset(const Run& run);

// Appends text as a pipe or a file shows it (ShownForm::Stored).
void append_shown(std::string& out, std::string_view text, Shown kind, bool raw);
// A name or path from the disk or the command line as it is shown in a message of this run.
std::string shown_name(const Run& run, std::string_view name);
// Appends member names and comments, which come in the archive's code page, as shown.
void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind);
// The same with the answer of shows_utf8 asked once for many texts (the fields of a listing
// line); when it is false, the text is shown in the locale's codeset or as stored, as the
// console's form says.
void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind, bool utf8);
std::string shown_member_name(const Run& run, std::string_view name);
// The columns a text made by shown_name takes: its bytes when stored or in a single-byte
// codeset, else its characters. (A member name takes a column for each of its bytes in the
// archive, in every form but for a byte its code page does not define, which UTF-8 shows as
// "%XX".)
std::size_t shown_width(const Run& run, std::string_view shown);

// One key without echo; CR becomes LF. The end of input is fatal.
int read_key(Run& run);
// One line of at most size - 1 characters. The end of input is fatal.
std::size_t read_line(Run& run, std::string& line, std::size_t size);
// One line without echo, of at most size - 1 characters; backspace removes a character.
std::size_t read_secret_line(Run& run, std::string& line, std::size_t size);
void flush_keyboard(Run& run);
// The point where a pending break (Ctrl-C, SIGTERM) is acted on.
void poll_keyboard(Run& run);
// Waits about n seconds (a break ends the wait and the run).
void delay_seconds(Run& run, int seconds);

// What the run shows as it ends (run/errors.hpp): a fatal message on a line of its own after an
// empty one, its names shown like any name (with -*1 standard output back on the terminal first),
// or "Break signaled!".
void show_run_end(Run& run, const RunEnd& end);
// Standard output back on the terminal (or where it went before -* sent it to the null device).
void reopen_stdout_on_console(Run& run);

// Wipes a secret's characters before its memory is released.
void wipe(std::string& secret);

}  // namespace oku
