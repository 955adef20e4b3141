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
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/file.hpp"

namespace oku {

struct Run;

// The console of one run: its standard streams, the keyboard and the line counter of the
// printers.
struct Console {
    platform::File out;             // standard output
    platform::File err;             // standard error
    platform::Keyboard keyboard;
    bool messages_to_error = false; // message_stream is standard error (commands P and S)
    int line_counter = 0;
    int original_out_fd = 1;        // standard output before -* sent it to the null device
    int null_fd = -1;               // the null device while standard output is discarded
    int terminal_fd = -1;           // the terminal opened to show a message despite -*1
    bool utf8_locale = false;       // the run's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8
    // Whether the descriptor last asked about is a terminal, kept so that a listing does not ask
    // the system once a line.
    mutable int terminal_asked_fd = -1;
    mutable bool terminal_answer = false;
};

// The stream that questions, status words and most messages go to.
platform::File& message_stream(Run& run);

// Text to a stream (flushed right away when it is a terminal, so prompts show).
void write_stream(Run& run, platform::File& f, std::string_view text);
void put_message_char(Run& run, char c);
void put_newline(Run& run);
void write_message(Run& run, std::string_view text);
void write_stdout(Run& run, std::string_view text);

// 1 yes, 0 no. default_mode 0: an empty answer asks again; 1: Enter means yes; 2: Enter means
// no. Always sets assume_yes (always_means_all) or clears paging_given.
int ask_yes_no(Run& run, int default_mode, bool always_means_all);
inline int ask_question(Run& run, int default_mode) { return ask_yes_no(run, default_mode, true); }
inline int ask_continue(Run& run) { return ask_yes_no(run, 1, false); }

// Writes the text to the message stream; with -jp pauses after each screen. 1 when the user
// answered no at a pause (the rest of the text is not written), else 0.
int print_paged(Run& run, std::string_view text);
// As print_paged, with the comment's control characters shown as '?' unless -ja (see Shown).
int print_filtered(Run& run, std::string_view text);

// How text that comes from an archive, the disk or the command line is shown on the console.
// Unless -ja asks for raw control characters, a byte that a terminal would act on is shown as
// '?': bytes below 32, DEL (127) and the 8-bit CSI (0x9B, which a 7-bit cut of a name turns into
// ESC). A comment keeps TAB, LF and CR, which only lay its text out; a name or path keeps TAB but
// not LF or CR, so that it can never begin a line of its own that looks like the program's.
// Other bytes of 128 and above (the code page's letters) are shown as they are. Files the
// program writes (the name list, the index file) keep the bytes as stored.
enum class Shown { Name, Comment };
// Appends text as it is shown.
void append_shown(std::string& out, std::string_view text, Shown kind, bool raw);
// A name or path as it is shown in a message of this run. On a UTF-8 terminal (shows_utf8) the
// text is taken as UTF-8, as a Linux path is: a character a terminal acts on (below 32, DEL, the
// C1 controls U+0080 to U+009F) and a byte that is no valid UTF-8 are shown as '?'.
std::string shown_name(const Run& run, std::string_view name);

// Member names and comments come in the archive's code page. On a terminal with a UTF-8 locale
// they are shown converted to UTF-8; anywhere else (a pipe, a file, another locale) as the
// archive holds them, so that what scripts read does not change.
bool shows_utf8(const Run& run);
void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind);
// The same with the answer of shows_utf8 asked once for many texts (the fields of a listing line).
void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind, bool utf8);
std::string shown_member_name(const Run& run, std::string_view name);
// The columns a text made by the functions above takes: its characters when shown in UTF-8,
// else its bytes.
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

// Wipes a secret's characters before its memory is released.
void wipe(std::string& secret);

}  // namespace oku
