// Testing (T) and searching (W) one member: its data is decoded and checked by its CRC; T at the
// higher -jt levels also compares it with the file of the same name on disk, and W counts the
// search strings in its text.
#include "console/console.hpp"
#include "format/records.hpp"
#include "members/files.hpp"
#include "members/member.hpp"
#include "members/member_work.hpp"
#include "members/search.hpp"
#include "platform/codepage.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"
#include "select/name_list.hpp"

namespace oku {
namespace {

// A failure of the member: exit code 3 unless one is set, one more error.
void count_failure(Run& run, bool& failed) {
    count_error(run, 3);
    failed = true;
}

// -jt2 compares a member only with a file the user named: its stored name equals an include-list
// entry given on the command line or in a list file (state 2 below), and it is no backup.
bool compare_wanted(Run& run) {
    const Settings& s = run.settings;
    const HeaderRecord& h = run.header;
    const TestLevel level = test_level(s);
    if (level == TestLevel::Off || level == TestLevel::ArchiveFirst) return false;
    if (level == TestLevel::CompareAll) return true;
    if (h.flags & FLAG_BACKUP) return false;
    return named_by_user(run, h.name);
}

// W: "Searching NAME" (with -jv its size) on the paged printer, and the search started.
void announce_search(Run& run) {
    const HeaderRecord& h = run.header;
    print_paged(run, "Searching " + shown_member_name(run, h.name) + "\n");
    if (verbosity(run.settings) == Verbosity::PathLines) {
        print_paged(run, format_text("%10ld bytes, ", static_cast<long>(h.original_size)));
        if (commands_of(run).search.context_lines != 0) print_paged(run, "\n");
    }
    start_member_search(run);
}

// T: "Testing NAME", and with -jt1/-jt2 the file on disk opened to be compared. The mode the
// member's bytes go to; found is false when a file to compare was wanted and is not there.
SinkMode announce_test(Run& run, MemberWork& work, bool& found) {
    const HeaderRecord& h = run.header;
    write_stdout(run, "Testing " + display_name(run, h.name));
    if (verbosity(run.settings) == Verbosity::Off)
        write_stdout(run, "  ");
    else
        write_stdout(run, format_text("\n%10ld bytes, ", static_cast<long>(h.original_size)));
    if (!compare_wanted(run) || (h.file_type != TYPE_BINARY && h.file_type != TYPE_TEXT)) return SinkMode::Write;
    const std::string path = run.settings.base_directory + platform::archive_text_to_utf8(h.name);
    // Only a regular file is compared: a FIFO would wait for a writer, a device act on the open;
    // anything else counts as not there.
    const char* open_mode = h.file_type == TYPE_TEXT ? "r" : "rb";
    if (platform::open_regular_stream(work.sink.compare, path, open_mode) != platform::OpenResult::Opened) {
        found = false;
        return SinkMode::Write;
    }
    position_file(run, h.extended_position, work.sink.compare);
    return SinkMode::Compare;
}

// The compare's verdict: "Matched" when the file held the member's bytes and no more (a part that
// continues in the next volume: the file may go on).
Compared compare_verdict(Run& run, MemberWork& work, bool& failed) {
    SinkTargets& sink = work.sink;
    uint8_t extra = 0;
    const bool at_end = read_compare_bytes(run, sink.compare, &extra, 1) == 0;
    const bool matched = sink.still_matching && (run.header.continues_next_volume || at_end);
    if (matched) {
        write_stdout(run, "Matched,     ");
    } else {
        write_stdout(run, "NOT matched, ");
        count_failure(run, failed);
    }
    platform::close_file(sink.compare);
    return matched ? Compared::Matched : Compared::NotMatched;
}

// The verdict on the member's data: its CRC and size, and how its decoding ended.
TestVerdict data_verdict(Run& run, const MemberWork& work, DecodeStatus status, bool& failed) {
    if (member_passed(run, work, crc_finish(run.reading.crc))) {
        print_paged(run, "CRC OK    \n");
        return TestVerdict::Ok;
    }
    print_paged(run, "CRC error!\n");
    run.reading.state.envelope_violated = true;
    count_failure(run, failed);
    const bool bad_data = status == DecodeStatus::BadTable || status == DecodeStatus::DataRanOut;
    return bad_data ? TestVerdict::BadData : TestVerdict::CrcError;
}

// W: "Found N occurrence(s) of STRING" for each string found; a member with any is a failure.
void search_report(Run& run, bool& failed) {
    const SearchState& st = commands_of(run).search;
    for (std::size_t i = 0; i < st.strings.size(); ++i) {
        if (st.counts[i] == 0) continue;
        print_paged(run, format_text("Found %4ld occurrence(s) of %s\n", static_cast<long>(st.counts[i]),
                                     shown_name(run, st.strings[i]).c_str()));
        failed = true;
    }
}

}  // namespace

MemberTested test_member(Run& run, char command) {
    const HeaderRecord& h = run.header;
    MemberTested tested;
    switch (member_support(run)) {
    case Support::Yes: break;
    case Support::NeedsPassword: tested.verdict = TestVerdict::NeedsPassword; return tested;
    case Support::Unsupported: tested.verdict = TestVerdict::Unsupported; return tested;
    }
    tested.acted_on = true;
    const OpenMember open(run);
    MemberWork& work = open.work;
    bool found = true;
    bool failed = false;
    SinkMode mode = SinkMode::Search;
    if (command == 'W')
        announce_search(run);
    else
        mode = announce_test(run, work, found);

    const DecodeStatus status = decode_member(run, work, mode);

    if (!found) {
        write_stdout(run, "NOT found,   ");
        count_failure(run, failed);
        tested.compared = Compared::NotFound;
    }
    if (mode == SinkMode::Compare) tested.compared = compare_verdict(run, work, failed);
    tested.verdict = data_verdict(run, work, status, failed);
    if (command == 'W') search_report(run, failed);
    if (failed && run.settings.index_file_given) write_index(run, h.name + "\n");
    return tested;
}

}  // namespace oku
