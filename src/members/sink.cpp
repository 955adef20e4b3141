// The output sink and the continuation point of a disk file.
#include "members/sink.hpp"

#include <algorithm>
#include <vector>

#include "console/console.hpp"
#include "format/records.hpp"
#include "members/files.hpp"
#include "members/member_work.hpp"
#include "members/search.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

constexpr uint8_t LF = '\n';
constexpr uint8_t CR = '\r';
constexpr uint8_t TAB = '\t';
// The paged display shows columns 1 to 79 of a line; the rest of a long line is dropped.
constexpr int LAST_COLUMN = 80;
// Chunk in which a text file is read forward to a continuation point.
constexpr std::size_t POSITION_CHUNK = 28672;

[[noreturn]] void disk_full(Run& run) { fatal_error(run, Fatal::DiskFull); }

// A text member's bytes with every LF written as CR LF, and bit 7 cleared for other systems.
std::span<const uint8_t> text_block(Run& run, std::span<const uint8_t> block, bool seven_bit) {
    std::vector<uint8_t>& scratch = commands_of(run).sink_scratch;
    scratch.resize(block.size() * 2);
    std::size_t n = 0;
    for (uint8_t b : block) {
        if (seven_bit) b &= 0x7F;
        if (b == LF) scratch[n++] = CR;
        scratch[n++] = b;
    }
    return std::span<const uint8_t>(scratch.data(), n);
}

// -jd holds while a member's file is written, whatever its header declared: once the bytes written
// pass what was measured for them, the free space is measured again, and the member stops where
// writing n more bytes would leave less than the reserve.
bool within_reserve(Run& run, MemberWork& work, std::size_t n) {
    MemberOutput& out = work.output;
    if (work.sink.output != &out.file || out.written + n <= out.allowance) return true;
    const uint64_t reserve = run.settings.disk_reserve;
    const uint64_t free = disk_free_bytes(run.settings.base_directory);
    if (free < n || free - n < reserve) {
        out.reserve_reached = true;
        return false;
    }
    out.allowance = out.written + (free - reserve);
    return true;
}

// false when the member stops to keep the -jd reserve.
bool write_block(Run& run, MemberWork& work, std::span<const uint8_t> block) {
    platform::File* out = work.sink.output;
    if (out == nullptr) return true;
    const HeaderRecord& h = run.header;
    const std::span<const uint8_t> bytes =
        h.file_type == TYPE_TEXT ? text_block(run, block, h.host_os != HOST_MSDOS) : block;
    if (!within_reserve(run, work, bytes.size())) return false;
    work.output.written += bytes.size();
    // A short write to the console or another device is let pass; to a file it is a full disk.
    if (!platform::write_bytes(*out, bytes.data(), bytes.size()) &&
        (h.file_type == TYPE_TEXT || !platform::is_character_device(*out)))
        disk_full(run);
    return true;
}

// One character of the paged display at the column; returns the new column.
int put_column(Run& run, uint8_t c, int column) {
    if (c == LF) {
        write_stdout(run, "\n");
        return 1;
    }
    if (column >= LAST_COLUMN) return column;
    if (c == TAB) {
        std::string spaces;
        do {
            spaces.push_back(' ');
            ++column;
        } while ((column - 1) % 8 != 0 && column < LAST_COLUMN);
        write_stdout(run, spaces);
        return column;
    }
    const char shown = c == CR ? ' ' : (c < 0x20 ? '?' : static_cast<char>(c));
    write_stdout(run, std::string_view(&shown, 1));
    return column + 1;
}

// The pause of the paged display: true when the display of this member should stop.
bool page_pause(Run& run) {
    Settings& s = run.settings;
    if (s.assume_yes || auto_yes(s, 'S')) return true;
    const bool more_prompt = s.paging_given != 0;
    write_message(run, more_prompt ? "--More--? " : "Scanned enough text (yes)? ");
    const bool yes = ask_question(run, OnEnter::Yes) == Answer::Yes;
    return more_prompt ? !yes : yes;
}

// The paged display of one block; true when the user has seen enough.
bool page_block(Run& run, std::span<const uint8_t> block) {
    const Settings& s = run.settings;
    put_newline(run);
    int line = 2;
    int column = 1;
    const auto after_line = [&]() {
        if (++line != s.page_lines - 2) return false;
        line = 0;
        return page_pause(run);
    };
    for (uint8_t c : block) {
        if (verbosity(s) == Verbosity::Off) c &= 0x7F;
        column = put_column(run, c, column);
        if (c == LF && after_line()) return true;
    }
    column = put_column(run, LF, column);
    if (after_line()) return true;
    return page_pause(run);
}

void compare_block(Run& run, MemberWork& work, std::span<const uint8_t> block) {
    SinkTargets& t = work.sink;
    if (!t.still_matching) return;
    std::vector<uint8_t>& scratch = commands_of(run).sink_scratch;
    scratch.resize(block.size());
    const std::size_t got = read_compare_bytes(run, t.compare, scratch.data(), block.size());
    if (got != block.size() || !std::equal(block.begin(), block.end(), scratch.begin())) t.still_matching = false;
}

// The next byte of a file read as text: CR LF reads as LF; -1 at the end.
int read_text_byte(platform::File& f) {
    const int c = platform::read_byte(f);
    if (c != CR) return c;
    const int next = platform::read_byte(f);
    if (next == LF) return LF;
    if (next >= 0) platform::seek_file(f, platform::tell_file(f) - 1);  // a lone CR is a byte of its own
    return c;
}

}  // namespace

bool output_block(Run& run, MemberWork& work, std::span<const uint8_t> block, SinkMode mode) {
    if (!debug_letter(run.settings, 'c')) crc_block(run.reading.crc, block.data(), block.size());
    return deliver_block(run, work, block, mode);
}

bool deliver_block(Run& run, MemberWork& work, std::span<const uint8_t> block, SinkMode mode) {
    work.sink.delivered += block.size();
    switch (mode) {
    case SinkMode::Page:
        return !page_block(run, block);
    case SinkMode::Search:
        search_block(run, block);
        return true;
    case SinkMode::Compare:
        compare_block(run, work, block);
        return true;
    case SinkMode::Write:
        return write_block(run, work, block);
    }
    return true;
}

std::size_t read_compare_bytes(const Run& run, platform::File& f, uint8_t* dst, std::size_t n) {
    if (run.header.file_type != TYPE_TEXT) return platform::read_bytes(f, dst, n);
    std::size_t got = 0;
    for (int c; got < n && (c = read_text_byte(f)) >= 0;) dst[got++] = static_cast<uint8_t>(c);
    return got;
}

void position_file(Run& run, int64_t position, platform::File& stream) {
    platform::seek_file(stream, 0);
    if (position <= 0) return;
    const auto cant_seek = [&] { fatal_error(run, FatalNumber::CantSeek, static_cast<long>(position)); };
    if (run.header.file_type != TYPE_TEXT) {
        // A binary file is placed by its byte offset; one that is shorter would leave a hole.
        if (platform::file_length(stream) < position || !platform::seek_file(stream, position)) cant_seek();
        return;
    }
    // A text file is read forward, its CR LF pairs counting as one byte, with a look at the
    // keyboard before every chunk.
    for (int64_t done = 0; done < position; ++done) {
        if (done % POSITION_CHUNK == 0) poll_keyboard(run);
        if (read_text_byte(stream) < 0) cant_seek();
    }
    // The stream may be written from here on.
    platform::seek_file(stream, platform::tell_file(stream));
}

}  // namespace oku
