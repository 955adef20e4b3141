// Questions, keyboard input and the paged printers.
#include "console/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/casemap.hpp"
#include "platform/codepage.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// The letters a single-key answer may be; act_on_answer switches on exactly these.
constexpr std::string_view ANSWER_KEYS = "YNAQ";
constexpr std::string_view ANSWER_PROMPT = "[YNAQ] ";  // "[%s] " with the answer keys
// Typed answers are matched against these words in this order, so a lone "N" is NO and a lone "A"
// is ALWAYS.
constexpr std::array<std::string_view, 4> ANSWER_WORDS = {"NO", "YES", "ALWAYS", "QUIT"};
// Counts the terminator, as read_line's size does: at most 79 typed characters are read.
constexpr std::size_t ANSWER_LINE_SIZE = 80;
constexpr char BELL = 7;
constexpr std::string_view PAUSE_PROMPT = "Press ENTER to continue: ";

// What a byte of shown text becomes: itself, or '?' for a byte a terminal would act on.
constexpr uint8_t DEL = 0x7F;
// Of the bytes from 0x80 up, the byte tables replace only this one; a name or comment read byte by
// byte keeps every other high byte.
constexpr uint8_t CSI_8BIT = 0x9B;
constexpr char CONTROL_SHOWN_AS = '?';

// Built at compile time: bytes below 32, DEL and CSI_8BIT become '?'; tab always stays, and LF and
// CR stay only in comments, so a stored name can never start a new line on screen.
constexpr std::array<uint8_t, 256> shown_table(Shown kind) {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        bool control = b < 32 || b == DEL || b == CSI_8BIT;
        if (b == '\t' || (kind == Shown::Comment && (b == '\n' || b == '\r'))) control = false;
        table[static_cast<std::size_t>(b)] = control ? CONTROL_SHOWN_AS : static_cast<uint8_t>(b);
    }
    return table;
}
constexpr std::array<uint8_t, 256> SHOWN_NAME = shown_table(Shown::Name);
constexpr std::array<uint8_t, 256> SHOWN_COMMENT = shown_table(Shown::Comment);
// The checks pin the rules of shown_table: tab passes in both kinds, LF and CR pass only in a
// comment, ESC is replaced even there, and of the high bytes only CSI_8BIT is replaced (0x9A
// passes).
static_assert(SHOWN_NAME['\n'] == '?' && SHOWN_NAME['\r'] == '?' && SHOWN_NAME['\t'] == '\t');
static_assert(SHOWN_COMMENT['\n'] == '\n' && SHOWN_COMMENT['\r'] == '\r' && SHOWN_COMMENT[0x1B] == '?');
static_assert(SHOWN_NAME[DEL] == '?' && SHOWN_NAME[CSI_8BIT] == '?' && SHOWN_NAME[0x9A] == 0x9A && SHOWN_NAME['A'] == 'A');

// Any stream other than the console's out (err included) gets out as its partner.
platform::File& other_stream(Run& run, platform::File& f) {
    return &f == &run.console.out ? run.console.err : run.console.out;
}

// Both are flushed before a key or line is read, so a prompt still buffered is on screen while the
// user answers.
void flush_console(Run& run) {
    flush_file(run.console.out);
    flush_file(run.console.err);
}

// Acts on an answer letter: Always also stops further questions or pauses; Quit ends the run.
Answer act_on_answer(Run& run, char answer, OnAlways always) {
    switch (answer) {
    case 'Y':
        return Answer::Yes;
    case 'N':
        return Answer::No;
    // With YesToAll, Always sets assume_yes; otherwise it clears paging_given, which is what makes
    // pause_after_line stop pausing.
    case 'A':
        if (always == OnAlways::YesToAll)
            run.settings.assume_yes = 1;
        else
            run.settings.paging_given = 0;
        return Answer::Yes;
    // Any letter but Y, N and A (only Q reaches here from the callers) flushes the console and
    // ends the run with code 0.
    default:
        flush_console(run);
        end_run(0);
    }
}

// The answer word a typed answer stands for: it must be the word's first characters.
char recognise_answer(std::string_view answer) {
    // The answer may be shorter than the word but not longer: "AL" gives 'A', while "YESS" or "YES
    // " match no word and give 0.
    for (std::string_view word : ANSWER_WORDS)
        if (answer.size() <= word.size() && word.substr(0, answer.size()) == answer) return word.front();
    return 0;
}

// After a line feed with -jp: at the end of a screen, pause. True when the user said no.
bool pause_after_line(Run& run) {
    int& counter = run.console.line_counter;
    // Pauses once the counter reaches page_lines - 1: with 25 page lines, after every 24th line
    // feed.
    if (++counter < run.settings.page_lines - 1) return false;
    // The counter restarts even when paging is off, so screens are still counted and a later pause
    // falls at a screen's end.
    counter = 0;
    if (!run.settings.paging_given) return false;
    write_message(run, PAUSE_PROMPT);
    return ask_continue(run) == Answer::No;
}

}  // namespace

platform::File& message_stream(Run& run) {
    return run.console.messages_to_error ? run.console.err : run.console.out;
}

// Output buffered on the other stream is written first, so text sent to out and err appears in the
// order it was written.
void write_stream(Run& run, platform::File& f, std::string_view text) {
    // Keep the order of standard output and standard error when both reach one terminal.
    platform::File& other = other_stream(run, f);
    if (other.write_len > 0) flush_file(other);
    platform::write_text(f, text);
}

void put_message_char(Run& run, char c) { write_stream(run, message_stream(run), std::string_view(&c, 1)); }
void put_newline(Run& run) { write_stream(run, message_stream(run), "\n"); }
void write_message(Run& run, std::string_view text) { write_stream(run, message_stream(run), text); }
void write_stdout(Run& run, std::string_view text) { write_stream(run, run.console.out, text); }

// Ctrl-C (key 3) and an interrupted read go to break_handler; end of input is fatal; CR becomes
// LF, so callers test only '\n'.
int read_key(Run& run) {
    flush_console(run);
    const int c = platform::read_key(run.console.keyboard);
    if (c == platform::KEY_INTERRUPTED || c == 3) break_handler(run);
    if (c == platform::KEY_END_OF_INPUT) fatal_error(run, Fatal::UnexpectedEnd);
    return c == '\r' ? '\n' : c;
}

// size is a C-style buffer size: size - 1 characters at most, and 0 when size is 0. The result is
// the length of the line read.
std::size_t read_line(Run& run, std::string& line, std::size_t size) {
    flush_console(run);
    const int r = platform::read_line(run.console.keyboard, line, size > 0 ? size - 1 : 0);
    if (r == platform::KEY_INTERRUPTED) break_handler(run);
    if (r == platform::KEY_END_OF_INPUT) fatal_error(run, Fatal::UnexpectedEnd);
    return line.size();
}

std::size_t read_secret_line(Run& run, std::string& line, std::size_t size) {
    wipe(line);
    line.reserve(size);  // no reallocation leaves a copy of the secret behind
    for (;;) {
        const int c = read_key(run);
        if (c == '\n') break;
        // Backspace (8) or DEL (127) zeroes the last character before removing it; on an empty
        // line it does nothing.
        if (c == 8 || c == 127) {
            if (!line.empty()) {
                line.back() = 0;
                line.pop_back();
            }
        } else if (line.size() + 1 < size) {
            line.push_back(static_cast<char>(c));
        }
    }
    put_newline(run);
    return line.size();
}

void flush_keyboard(Run& run) { platform::flush_keys(run.console.keyboard); }

void poll_keyboard(Run& run) {
    // Does nothing unless a break is pending.
    if (platform::break_pending()) break_handler(run);
}

void delay_seconds(Run& run, int seconds) {
    // Seconds become hundredths (3 s gives 300); when the sleep returns false, a pending break is
    // acted on.
    if (!platform::sleep_hundredths(static_cast<uint32_t>(seconds) * 100)) poll_keyboard(run);
}

void reopen_stdout_on_console(Run& run) {
    Console& c = run.console;
    flush_file(c.out);
    // /dev/tty is opened once and its descriptor kept; if that open fails, out goes back to the
    // original standard output descriptor.
    if (c.terminal_fd < 0) c.terminal_fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    platform::attach_fd(c.out, c.terminal_fd >= 0 ? c.terminal_fd : c.original_out_fd, false, true);
}

void show_run_end(Run& run, const RunEnd& end) {
    switch (end.shown) {
    case RunEnd::Shown::Nothing:
        return;
    case RunEnd::Shown::Fatal: {
        // The message may carry names from the disk or the archive: shown like any name.
        const std::string shown = shown_name(run, end.message);
        // In this quiet mode standard output is first attached to the terminal again, and flushed,
        // before the message is written.
        if (run.settings.quiet_mode == Quiet::OutputButFatal) reopen_stdout_on_console(run);
        flush_file(run.console.out);
        write_message(run, "\n" + shown + "\n");
        return;
    }
    case RunEnd::Shown::Break:
        write_message(run, "\n" + std::string(BREAK_TEXT) + "\n");
        return;
    }
}

void wipe(std::string& secret) {
    // Zeroes the bytes in place before clearing, so the string's buffer holds no copy of the
    // secret.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

Answer ask_yes_no(Run& run, OnEnter enter, OnAlways always) {
    const Settings& s = run.settings;
    // The prompt is always written; then the answer is either one key, when single_key_answers is
    // set, or a typed line.
    if (s.flush_before_question) flush_keyboard(run);
    write_message(run, ANSWER_PROMPT);
    if (s.single_key_answers) {
        for (;;) {
            const int key = read_key(run);
            // Enter gives the default unless the caller asked to ask again, in which case it
            // counts as a wrong key.
            if (enter != OnEnter::AskAgain && key == '\n') {
                put_newline(run);
                return enter == OnEnter::Yes ? Answer::Yes : Answer::No;
            }
            const char k = platform::upper_char(static_cast<char>(key));
            // A key outside YNAQ (after upper-casing) rings the bell and drops keys already typed;
            // an accepted key is echoed with a newline.
            if (ANSWER_KEYS.find(k) == std::string_view::npos || k == 0) {
                flush_keyboard(run);
                put_message_char(run, BELL);
                continue;
            }
            put_message_char(run, k);
            put_newline(run);
            return act_on_answer(run, k, always);
        }
    }
    std::string line;
    for (;;) {
        read_line(run, line, ANSWER_LINE_SIZE);
        // Leading spaces are skipped; a blank or unrecognised line gives the Yes or No default, or
        // with AskAgain the long prompt and another line.
        const auto first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            const char answer = recognise_answer(platform::upper_cased(std::string_view(line).substr(first)));
            if (answer != 0) return act_on_answer(run, answer, always);
        }
        if (enter == OnEnter::Yes) return Answer::Yes;
        if (enter == OnEnter::No) return Answer::No;
        write_message(run, "Yes, No, Always, or Quit? ");
    }
}

Printed print_paged(Run& run, std::string_view text) {
    // Without paging the text goes out in one write and only the line count moves on, modulo a
    // screen: with 25 page lines (screen 24), counter 20 and 6 line feeds, the counter becomes 2;
    // with page_lines 1 or less it stays 0.
    if (!run.settings.paging_given) {
        write_message(run, text);
        // Each line feed counts one line; the counter restarts at the end of every screen.
        const int screen = run.settings.page_lines - 1;
        const auto lines = std::count(text.begin(), text.end(), '\n');
        int& counter = run.console.line_counter;
        counter = screen > 0 ? static_cast<int>((counter + lines) % screen) : 0;
        return Printed::All;
    }
    // With paging the text goes out line by line, with a possible pause after each line feed; text
    // after the last line feed is written without being counted.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        write_message(run, text.substr(start, i + 1 - start));
        start = i + 1;
        if (pause_after_line(run)) return Printed::Stopped;
    }
    if (start < text.size()) write_message(run, text.substr(start));
    return Printed::All;
}

Printed print_filtered(Run& run, std::string_view text) {
    // The comment is first made displayable, then always printed line by line; pause_after_line
    // pauses only while paging_given is set.
    std::string shown;
    append_shown_archive_text(run, shown, text, Shown::Comment);
    const std::string_view rest = shown;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '\n') continue;
        write_message(run, rest.substr(start, i + 1 - start));
        start = i + 1;
        if (pause_after_line(run)) return Printed::Stopped;
    }
    if (start < rest.size()) write_message(run, rest.substr(start));
    return Printed::All;
}

// Only the bytes just appended are mapped, so text already in out is left as it was; raw skips the
// mapping.
void append_shown(std::string& out, std::string_view text, Shown kind, bool raw) {
    const std::size_t start = out.size();
    out.append(text);
    if (raw) return;
    const std::array<uint8_t, 256>& table = kind == Shown::Name ? SHOWN_NAME : SHOWN_COMMENT;
    for (std::size_t i = start; i < out.size(); ++i)
        out[i] = static_cast<char>(table[static_cast<uint8_t>(out[i])]);
}

namespace {

// UTF-8 text as a UTF-8 terminal shows it: what append_shown filters, by characters.
void append_shown_utf8(std::string& out, std::string_view text, Shown kind, bool raw) {
    if (raw) {
        out.append(text);
        return;
    }
    const std::array<uint8_t, 256>& table = kind == Shown::Name ? SHOWN_NAME : SHOWN_COMMENT;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        // ASCII goes through the same byte table; a byte from 0x80 up is taken as the lead of a
        // 4-, 3- or 2-byte sequence.
        if (b < 0x80) {
            out += static_cast<char>(table[b]);
            ++i;
            continue;
        }
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        const std::string_view ch = text.substr(i, n);
        // A C1 control is C2 80 to C2 9F.
        const bool c1 = b == 0xC2 && ch.size() == 2 && static_cast<uint8_t>(ch[1]) < 0xA0;
        if (ch.size() == n && !c1 && platform::is_valid_utf8(ch)) {
            out.append(ch);
            i += n;
        } else {
            out += CONTROL_SHOWN_AS;
            ++i;
        }
    }
}

// A character a terminal acts on, in text of the kind: below 32 (but TAB, and LF and CR in a
// comment), DEL and the C1 controls.
constexpr char32_t LAST_C1 = 0x9F;
// Works on code points rather than bytes: DEL and 0x80 to 0x9F form one range, so the C1 controls
// are caught however they are encoded.
constexpr bool is_control(char32_t cp, Shown kind) {
    if (cp == '\t' || (kind == Shown::Comment && (cp == '\n' || cp == '\r'))) return false;
    return cp < 32 || (cp >= DEL && cp <= LAST_C1);
}
static_assert(is_control(0x1B, Shown::Comment) && is_control(DEL, Shown::Name) && is_control(0x85, Shown::Name));
static_assert(!is_control('\t', Shown::Name) && is_control('\n', Shown::Name) && !is_control('\r', Shown::Comment));
static_assert(!is_control(0xA0, Shown::Name) && !is_control('~', Shown::Name));

// Appends a character that takes the given columns for a terminal in the locale's codeset: its
// bytes there, or a '?' a column when it is a control (unless raw) or the codeset lacks it.
void append_in_codeset(platform::Charset& charset, std::string& out, char32_t cp, std::size_t columns, Shown kind,
                       bool raw) {
    // A control (unless raw) or a character the codeset cannot encode becomes one '?' per column,
    // so the text keeps its width.
    if ((raw || !is_control(cp, kind)) && charset.append(out, cp)) return;
    out.append(columns, CONTROL_SHOWN_AS);
}

// Archive text (in its code page) for a terminal in the locale's codeset.
void append_archive_text_in_codeset(platform::Charset& charset, std::string& out, std::string_view text, Shown kind,
                                    bool raw) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {  // ASCII, in every code page and codeset
            out += raw || !is_control(b, kind) ? static_cast<char>(b) : CONTROL_SHOWN_AS;
            ++i;
            continue;
        }
        // archive_char_at gives the code point and byte length of a non-ASCII character; an
        // undefined one becomes a '?' for each of its bytes.
        const platform::ArchiveChar c = platform::archive_char_at(text, i);
        if (c.defined)
            append_in_codeset(charset, out, c.cp, c.length, kind, raw);
        else
            out.append(c.length, CONTROL_SHOWN_AS);
        i += c.length;
    }
}

// A name from the disk or the command line for a terminal in the locale's codeset: read as
// UTF-8 when it is valid UTF-8, else as the codeset's own bytes (which -ja shows unchanged).
void append_name_in_codeset(platform::Charset& charset, std::string& out, std::string_view text, bool raw) {
    // In valid UTF-8 each code point counts as one column; otherwise raw passes the bytes through,
    // and else they are decoded in the codeset, with 0 marking a byte sequence it cannot read.
    if (platform::is_valid_utf8(text)) {
        for (std::size_t i = 0; i < text.size();) {
            char32_t cp = 0;
            i += platform::utf8_char_at(text, i, cp);
            append_in_codeset(charset, out, cp, 1, Shown::Name, raw);
        }
        return;
    }
    if (raw) {
        out.append(text);
        return;
    }
    for (const char32_t cp : charset.decode(text)) {
        if (cp == 0)  // no character of the codeset
            out += CONTROL_SHOWN_AS;
        else
            append_in_codeset(charset, out, cp, 1, Shown::Name, false);
    }
}

void append_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind, ShownForm form) {
    // Any nonzero raw_control_chars turns off every replacement.
    const bool raw = run.settings.raw_control_chars != 0;
    switch (form) {
    case ShownForm::Stored:
        append_shown(out, text, kind, raw);
        break;
    case ShownForm::Utf8:
        append_shown_utf8(out, platform::archive_text_to_utf8(text), kind, raw);
        break;
    case ShownForm::Codeset:
        append_archive_text_in_codeset(terminal_charset(run), out, text, kind, raw);
        break;
    }
}

}  // namespace

bool messages_on_terminal(const Run& run) {
    const Console& c = run.console;
    const platform::File& stream = c.messages_to_error ? c.err : c.out;
    // is_terminal is asked again only when the message stream's descriptor changes, as after
    // reopen_stdout_on_console.
    if (stream.fd != c.terminal_asked_fd) {
        c.terminal_asked_fd = stream.fd;
        c.terminal_answer = platform::is_terminal(stream);
    }
    return c.terminal_answer;
}

ShownForm shown_form(const Run& run) {
    // Output that is not a terminal gets the byte tables on the text as stored; a terminal gets
    // UTF-8 or the locale's codeset.
    if (!messages_on_terminal(run)) return ShownForm::Stored;
    return run.console.utf8_locale ? ShownForm::Utf8 : ShownForm::Codeset;
}

bool shows_utf8(const Run& run) { return shown_form(run) == ShownForm::Utf8; }

platform::Charset& terminal_charset(const Run& run) {
    const Console& c = run.console;
    // Built on first use from locale_codeset and then kept.
    if (!c.charset) c.charset.emplace(c.locale_codeset);
    return *c.charset;
}

std::string shown_name(const Run& run, std::string_view name) {
    std::string out;
    const bool raw = run.settings.raw_control_chars != 0;
    switch (shown_form(run)) {
    case ShownForm::Stored:
        append_shown(out, name, Shown::Name, raw);
        break;
    case ShownForm::Utf8:
        append_shown_utf8(out, name, Shown::Name, raw);
        break;
    case ShownForm::Codeset:
        append_name_in_codeset(terminal_charset(run), out, name, raw);
        break;
    }
    return out;
}

void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind) {
    append_archive_text(run, out, text, kind, shown_form(run));
}

void append_shown_archive_text(const Run& run, std::string& out, std::string_view text, Shown kind, bool utf8) {
    // utf8 forces UTF-8 even off a terminal; otherwise the codeset is used only on a non-UTF-8
    // terminal, so on a UTF-8 terminal the text is shown as stored.
    const ShownForm form = utf8 ? ShownForm::Utf8
                           : shown_form(run) == ShownForm::Codeset ? ShownForm::Codeset
                                                                   : ShownForm::Stored;
    append_archive_text(run, out, text, kind, form);
}

std::string shown_member_name(const Run& run, std::string_view name) {
    std::string out;
    append_shown_archive_text(run, out, name, Shown::Name);
    return out;
}

std::size_t shown_width(const Run& run, std::string_view shown) {
    // Counts characters, not columns: in UTF-8 every byte that is not a continuation byte (C3 A9
    // counts 1), in a multi-byte codeset the decoded characters, and otherwise bytes.
    switch (shown_form(run)) {
    case ShownForm::Stored:
        break;
    case ShownForm::Utf8: {
        std::size_t n = 0;
        for (char c : shown) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
        return n;
    }
    case ShownForm::Codeset: {
        platform::Charset& charset = terminal_charset(run);
        if (!charset.single_byte()) return charset.decode(shown).size();
        break;
    }
    }
    return shown.size();
}

}  // namespace oku
