// The JSON object of each archive that l, v and t read with --json.
#include "archive/json_listing.hpp"

#include <string_view>

#include "archive/listing.hpp"
#include "console/json_text.hpp"
#include "format/records.hpp"
#include "platform/codepage.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// The verdict of a member whose data ended with the file; TestVerdict has no value for it, so
// write_json_at_run_end puts this text in by hand.
constexpr std::string_view UNEXPECTED_END = "unexpected_end";

std::string_view type_name(uint16_t file_type) {
    switch (file_type) {
    case TYPE_BINARY: return "binary";
    case TYPE_TEXT: return "text";
    case TYPE_DIRECTORY: return "directory";
    case TYPE_VOLUME_LABEL: return "volume_label";
    default: return "unknown";
    }
}

// The last return covers a value outside the enumerators, which the switch does not match.
std::string_view verdict_name(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::Ok: return "ok";
    case TestVerdict::CrcError: return "crc_error";
    case TestVerdict::BadData: return "bad_data";
    case TestVerdict::NeedsPassword: return "needs_password";
    case TestVerdict::Unsupported: return "unsupported";
    }
    return "unknown";
}

// No gives an empty text, but end_json_test writes "compared" only when a compare ran, so it never
// appears.
std::string_view compared_name(Compared compared) {
    switch (compared) {
    case Compared::No: return "";
    case Compared::Matched: return "matched";
    case Compared::NotMatched: return "not_matched";
    case Compared::NotFound: return "not_found";
    }
    return "";
}

// "YYYY-MM-DDTHH:MM:SS".
std::string json_date(uint32_t timestamp) {
    // format_date_time gives "YYYY-MM-DD HH:MM:SS"; index 10 is the blank between date and time,
    // so "2001-05-03 12:00:00" becomes "2001-05-03T12:00:00".
    std::string date = format_date_time(timestamp);
    date[10] = 'T';
    return date;
}

// Archive text as UTF-8 through the run's code page, with its bytes beside it when the
// conversion is not exact.
void append_archive_text(std::string& out, std::string_view field, std::string_view bytes_field,
                         std::string_view bytes) {
    const platform::ConvertedText converted = platform::convert_archive_text(bytes, platform::selected_code_page());
    append_json_field(out, field, converted.text);
    // The hex bytes come only when the code page could not convert every byte exactly.
    if (!converted.exact) append_json_field(out, bytes_field, hex_bytes(bytes));
}

// A member's object without its closing brace (t adds the verdict).
std::string member_object(const HeaderRecord& h) {
    std::string m = "{";
    append_archive_text(m, "name", "name_bytes", h.name);
    append_json_field(m, "size", uint64_t{h.original_size});
    append_json_field(m, "packed_size", uint64_t{h.compressed_size});
    append_json_field(m, "method", uint64_t{h.method});
    // Eight lowercase hex digits, zero-padded, so a CRC of 0x1F gives "0000001f".
    append_json_field(m, "crc32", format_text("%08x", static_cast<unsigned>(h.file_crc)));
    append_json_field(m, "modified", json_date(h.timestamp));
    append_json_field(m, "attributes", uint64_t{h.file_access_mode});
    append_json_field(m, "type", type_name(h.file_type));
    append_json_bool(m, "garbled", (h.flags & FLAG_GARBLED) != 0);
    append_archive_text(m, "comment", "comment_bytes", h.comment);
    return m;
}

// The member's object closed and put in the array, and its sizes in the totals.
void add_member_object(JsonListing& json, const std::string& object, const HeaderRecord& h) {
    // A comma goes before every object but the first.
    if (!json.members.empty()) json.members += ',';
    json.members += object;
    // The closing brace is added here because member_object leaves it open for t's verdict.
    json.members += '}';
    // The totals grow only with objects put in the array, so a member left out is not counted.
    ++json.member_count;
    json.size += h.original_size;
    json.packed_size += h.compressed_size;
}

// The whole line of the open object.
std::string archive_line(const JsonListing& json) {
    // head already holds the archive and, once its header was read, modified and comment; the
    // members, totals, complete and error follow.
    std::string line = json.head;
    line += ",\"members\":[";
    line += json.members;
    line += "],\"totals\":{";
    append_json_field(line, "members", json.member_count);
    append_json_field(line, "size", json.size);
    append_json_field(line, "packed_size", json.packed_size);
    line += '}';
    append_json_bool(line, "complete", json.complete);
    if (!json.error.empty()) append_json_field(line, "error", json.error);
    line += "}\n";
    return line;
}

// The line goes out at once, so that a reader sees each archive as it ends. False when it was
// not all written.
bool put_line(JsonListing& json) {
    const std::string line = archive_line(json);
    // open is cleared before writing, so each object goes out at most once even when the write
    // fails.
    json.open = false;
    // The flush is skipped when the write already failed.
    return platform::write_text(json.out, line) && platform::flush_file(json.out);
}

}  // namespace

// Clears everything gathered for the previous archive; it comes before the other calls for each
// archive.
void start_json_archive(Run& run) {
    JsonListing& json = *run.json;
    const std::string path = platform::host_path(run.set.archive_name);
    json.open = true;
    json.complete = false;
    json.head = "{";
    append_json_field(json.head, "archive", path);
    if (!platform::is_valid_utf8(path)) append_json_field(json.head, "archive_bytes", hex_bytes(path));
    json.members.clear();
    json.tested.clear();
    json.error.clear();
    json.member_count = json.size = json.packed_size = 0;
}

// Appends to head, so it must follow start_json_archive and come before the line is written.
void add_json_archive_header(Run& run) {
    JsonListing& json = *run.json;
    const HeaderRecord& archive = run.reading.archive_header;
    append_json_field(json.head, "modified", json_date(archive.timestamp));
    append_archive_text(json.head, "comment", "comment_bytes", archive.comment);
}

void add_json_member(Run& run) { add_member_object(*run.json, member_object(run.header), run.header); }

// The object stays open in tested until end_json_test adds the verdict.
void begin_json_test(Run& run) { run.json->tested = member_object(run.header); }

void end_json_test(Run& run, const MemberTested& tested) {
    JsonListing& json = *run.json;
    append_json_field(json.tested, "verdict", verdict_name(tested.verdict));
    if (tested.compared != Compared::No) append_json_field(json.tested, "compared", compared_name(tested.compared));
    add_member_object(json, json.tested, run.header);
    // Cleared so that write_json_at_run_end does not add the same member again.
    json.tested.clear();
}

void mark_json_complete(Run& run) { run.json->complete = true; }

void note_json_error(Run& run, std::string message) { run.json->error = std::move(message); }

void write_json_archive(Run& run) {
    JsonListing& json = *run.json;
    if (!json.open) return;
    // A failed write ends the run only on a file: a terminal, or a standard output whose reader is
    // gone, is let go.
    if (!put_line(json) && !platform::is_character_device(json.out) && !platform::output_closed())
        fatal_error(run, Fatal::DiskFull);
}

void write_json_at_run_end(Run& run, const RunEnd& end) {
    JsonListing& json = *run.json;
    if (!json.open || platform::output_closed()) return;
    const bool fatal = end.shown == RunEnd::Shown::Fatal;
    // The member under test: its data ended with the file, or it is left out (no verdict).
    if (!json.tested.empty() && fatal && end.message == fatal_text(Fatal::UnexpectedEnd)) {
        append_json_field(json.tested, "verdict", UNEXPECTED_END);
        add_member_object(json, json.tested, run.header);
    }
    json.tested.clear();
    // A fatal end or a break overwrites an error noted earlier; other ends keep it.
    if (fatal) json.error = end.message;
    if (end.shown == RunEnd::Shown::Break) json.error = BREAK_TEXT;
    (void)put_line(json);
}

}  // namespace oku
