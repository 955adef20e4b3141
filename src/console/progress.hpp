// The progress indicator shown while a member is decoded: a percentage, a bar of ten cells, or a
// byte counter, never wider than ten columns, and always leaving the cursor where it began, so
// that the verdict written next ("CRC OK    ", "CRC error!") lands on top of it. It is shown on
// a terminal; into a pipe or a file only when -i chose its style. Each update also gives a
// pending break its chance.
//
// The bar's cells are the code page 437 bytes 0xFE (small square) and 0xB2 (dark shade); on a
// terminal whose locale speaks UTF-8 they are written as the same glyphs in UTF-8, on another
// terminal as the bytes of its single-byte codeset for them when it has both beyond the C1 range,
// else as '.' and '#'.
#pragma once

#include <cstdint>

#include "run/console_state.hpp"

namespace oku {

struct Run;


// compressed / original in thousandths, rounded (0 when original is 0).
unsigned ratio_per_mille(int64_t compressed, int64_t original);

// A new member of total bytes starts decoding.
void start_progress(Run& run, uint32_t total);
// count bytes of the member are done (0: the member starts).
void show_progress(Run& run, uint32_t count);

// The -h reports: "(near=%5u, far=%6lu) " with the process's resident size in KiB and the bytes
// its heap holds, and "%6ld ticks, " with the hundredths of a second a member took.
void print_memory_report(Run& run);

}  // namespace oku
