// Passing member data over, and the member commands.
//
// This version reads archives and lists them; it does not decode member data yet. Extraction,
// test and search therefore report each selected member as not handled and count an error, so
// that no run claims a success it did not earn.
#include "members/member.hpp"

#include "console/console.hpp"
#include "driver/errors.hpp"
#include "driver/run.hpp"
#include "archive/header_io.hpp"

namespace oku {
namespace {

void not_handled(Run& run) {
    write_message(run, "Not supported by this version, ");
    skip_member(run);
    count_error(run, 2);  // an error, not the warning of a member that was merely not selected
}

}  // namespace

void skip_member_data(Run& run) {
    if (run.input.remaining != 0) skip_forward(run.archive_stream, run.input.remaining);
}

void skip_member(Run& run) {
    write_message(run, "Skipped " + shown_name(run, run.header.name) + "\n");
    skip_member_data(run);
}

int extract_member(Run& run, bool) {
    not_handled(run);
    return 0;
}

int test_member(Run& run, char) {
    not_handled(run);
    return 0;
}

}  // namespace oku
