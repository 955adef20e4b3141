// What happens to one selected member: extraction to a file or to standard output, test and
// search, and passing a member's data over.
#pragma once

namespace oku {

struct Run;

// Moves the archive stream past the member's data not yet taken.
void skip_member_data(Run& run);
// "Skipped NAME" and the member's data passed over.
void skip_member(Run& run);

// Extracts the current member (to standard output for command P); 1 when it was extracted.
int extract_member(Run& run, bool to_stdout);
// Tests (command T) or searches (command W) the current member; 1 when it was acted on.
int test_member(Run& run, char command);

}  // namespace oku
