// The progress indicator and the -h reports.
#include "console/progress.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "platform/process.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

constexpr std::string_view BACK10 = "\b\b\b\b\b\b\b\b\b\b";
// Code page 437 cells of the bar, the same glyphs as characters and in UTF-8, and the ASCII cells
// of a terminal whose codeset cannot show them in one column each.
constexpr char CELL_EMPTY = '\xFE';
constexpr char CELL_FULL = '\xB2';
constexpr char32_t CELL_EMPTY_CHAR = 0x25A0;  // black square
constexpr char32_t CELL_FULL_CHAR = 0x2593;   // dark shade
constexpr std::string_view CELL_EMPTY_UTF8 = "\u25A0";
constexpr std::string_view CELL_FULL_UTF8 = "\u2593";
constexpr char CELL_EMPTY_ASCII = '.';
constexpr char CELL_FULL_ASCII = '#';
constexpr uint8_t FIRST_AFTER_C1 = 0xA0;
constexpr int BAR_CELLS = 10;
// Below any real count, so that the first update after a start always shows.
constexpr int32_t NEVER_SHOWN = -2000000;

// A cell for a terminal in the locale's codeset: the glyph's own byte when the codeset is a
// single-byte one that has both glyphs beyond the C1 range (CP866 has, KOI8-R has them among the
// bytes 0x80 to 0x9F, which a terminal may take for controls), else ASCII. A multi-byte codeset's
// glyph may take two columns, and the backspaces after the cells count one a cell.
std::string codeset_cell(const Run& run, bool full) {
    platform::Charset& charset = terminal_charset(run);
    std::string cells;
    const bool has_both = charset.single_byte() && charset.append(cells, CELL_EMPTY_CHAR) &&
                          charset.append(cells, CELL_FULL_CHAR);
    if (has_both && std::all_of(cells.begin(), cells.end(), [](char c) { return static_cast<uint8_t>(c) >= FIRST_AFTER_C1; }))
        return cells.substr(full ? 1 : 0, 1);
    return std::string(1, full ? CELL_FULL_ASCII : CELL_EMPTY_ASCII);
}

void put_cells(Run& run, char cell, int n) {
    std::string one;
    switch (shown_form(run)) {
    case ShownForm::Stored: one = std::string(1, cell); break;
    case ShownForm::Utf8: one = cell == CELL_FULL ? CELL_FULL_UTF8 : CELL_EMPTY_UTF8; break;
    case ShownForm::Codeset: one = codeset_cell(run, cell == CELL_FULL); break;
    }
    std::string text;
    for (int i = 0; i < n; ++i) text += one;
    text.append(static_cast<std::size_t>(n), '\b');
    write_message(run, text);
}

// The default style is shown on a terminal only: into a pipe or a file its backspaces would
// stand between the words of every verdict line. A style the user chose with -i shows anywhere.
bool progress_wanted_here(const Run& run) {
    return run.settings.progress_chosen || messages_on_terminal(run);
}

}  // namespace

unsigned ratio_per_mille(int64_t compressed, int64_t original) {
    if (compressed < 0 || original < 0) return 0;
    if (compressed > INT32_MAX || original > INT32_MAX) {
        // Beyond what 32 bits hold: the exact rounded ratio.
        if (original == 0) return 0;
        const unsigned __int128 r = (static_cast<unsigned __int128>(compressed) * 1000 + original / 2) / original;
        return r > UINT_MAX ? UINT_MAX : static_cast<unsigned>(r);
    }
    int32_t c = static_cast<int32_t>(compressed);
    int32_t o = static_cast<int32_t>(original);
    for (int k = 0; k < 3; ++k) {
        if (c > 214748364)
            o /= 10;
        else
            c *= 10;
    }
    if (static_cast<int64_t>(c) + o / 2 > INT32_MAX) {
        c /= 2;
        o /= 2;
    }
    if (o == 0) return 0;
    return static_cast<unsigned>((c + o / 2) / o);
}

void start_progress(Run& run, uint32_t total) { run.console.progress.total = static_cast<int32_t>(total); }

void show_progress(Run& run, uint32_t count_bytes) {
    poll_keyboard(run);
    const ProgressShown style = progress_shown(run.settings);
    if (style == ProgressShown::None || !progress_wanted_here(run)) return;
    Progress& p = run.console.progress;
    if (p.total < 0) {
        // From 2 GiB on a ratio means nothing: a byte counter that changes on every call.
        if (count_bytes == 0) write_message(run, std::string(10, ' ') + std::string(BACK10));
        write_message(run, format_text("%10ld", static_cast<long>(count_bytes)) + std::string(BACK10));
        return;
    }
    // The steps follow the bytes decoded; the value shown stops at the member's declared size,
    // so that data running on past it never shows more than 100 percent or ten cells.
    const int64_t count = count_bytes;
    const int64_t done = std::min<int64_t>(count, p.total);
    if (count == 0) p.last_shown = NEVER_SHOWN;
    const auto step_due = [&p, count]() {
        if (count < int64_t{p.last_shown} + PROGRESS_STEP) return false;
        p.last_shown = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
        return true;
    };
    if (style == ProgressShown::Percent) {
        if (count == 0) write_message(run, "    %\b\b\b\b\b");
        if (!step_due()) return;
        write_message(run, format_text("%4d%%\b\b\b\b\b", static_cast<int>(ratio_per_mille(done, p.total) / 10)));
        return;
    }
    if (count == 0) {
        write_message(run, std::string(10, ' ') + std::string(BACK10));
        put_cells(run, CELL_EMPTY, BAR_CELLS);
        return;
    }
    if (!step_due()) return;
    put_cells(run, CELL_FULL, static_cast<int>(ratio_per_mille(done, p.total) / 100));
}

void print_memory_report(Run& run) {
    const platform::MemoryFigures m = platform::memory_figures();
    write_message(run, format_text("(near=%5u, far=%6lu) ", static_cast<unsigned>(m.resident_kib),
                                   static_cast<unsigned long>(m.heap_bytes)));
}

}  // namespace oku
