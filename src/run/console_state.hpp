// The console's state within the run record: its standard streams, the keyboard, the line
// counter of the printers, the locale it shows text in, and the progress indicator of the member
// being decoded. What acts on it is console/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/charset.hpp"
#include "platform/console.hpp"
#include "platform/file.hpp"

namespace oku {

// The indicator grows only after this many more bytes.
constexpr int32_t PROGRESS_STEP = 20480;

struct Progress {
    int32_t total = 0;         // the member's original size (negative from 2 GiB on)
    int32_t last_shown = 0;    // the count at the last update of the percentage or the bar
};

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
    std::string locale_codeset;     // its codeset when it is not ("ISO-8859-1", "ANSI_X3.4-1968")
    // The conversion to that codeset, made when a terminal first needs it.
    mutable std::optional<platform::Charset> charset;
    // Whether the descriptor last asked about is a terminal, kept so that a listing does not ask
    // the system once a line.
    mutable int terminal_asked_fd = -1;
    mutable bool terminal_answer = false;
    Progress progress;              // the indicator of the member being decoded
};

}  // namespace oku
