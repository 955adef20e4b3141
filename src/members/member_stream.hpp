// Decoding one large member on a second thread while the run checks and writes it.
//
// A member extracted to a file of its own that no worker decoded ahead (the first one, or one too
// large to be held whole) costs the time of its decoding plus that of its CRC and its writing, one
// after the other on the run's thread. Here its decoder runs on a thread of its own instead: it
// reads the member's data by position from a descriptor of its own (pread; the run's stream stays
// where it is) and hands every call it makes on its sink to the run's thread through a small ring
// of slots: its progress reports, and each block copied into a slot's buffer. The run's thread takes
// the slots in order and makes the same calls on the same sink (output_block: CRC, writing, the
// -jd reserve; show_progress: the display and the look at the break flag), so that the bytes,
// messages, progress, break points and the decoder's result are those of a decoding on the run's
// thread; only the decoding of the next blocks goes on meanwhile on the other core.
//
// The decoding thread prints nothing, asks nothing and writes nothing but its slots. When the sink
// stops the member (the -jd reserve) or the run ends in the middle of it (a full disk, a break:
// RunEnd passes through), the thread is told to stop, and it has ended and its descriptor is closed
// before the call returns or the exception passes on.
#pragma once

#include <cstdint>

#include "decode/decoder.hpp"
#include "members/sink.hpp"

namespace oku {

struct Run;
struct MemberWork;

// Members of fewer bytes are decoded on the run's thread. The second thread costs about a
// millisecond of its own (its start, the pages of its ring, the waits for each other) and wins at
// most the time of the member's CRC and writing, about half a millisecond a megabyte: it pays from
// a few megabytes on.
constexpr uint32_t STREAMED_MEMBER_MIN = 2u << 20;

// Decodes the member p, whose first data byte the archive stream stands at, on a second thread into
// the sink in mode, when the run may use a second thread (run.io.threads above 1), the archive is a
// regular file and the member is large enough. Then true: result is what the decoding on the run's
// thread returns, and the stream stands where that decoding leaves it, before the bytes it left
// unread. false, with nothing done, when the member is to be decoded on the run's thread (also when
// no thread or descriptor is to be had).
bool decode_on_second_thread(Run& run, MemberWork& work, SinkMode mode, const MemberParams& p, DecodeResult& result);

// The decoder's result when its sink refuses block number `refused` (from 1), as the decoding on
// the run's thread returns it: the member decoded again from fd (by position) up to there, without
// the sink; read: the bytes it read. For a member whose blocks were decoded elsewhere ahead of the
// sink, once the sink has refused one.
DecodeResult decode_to_refusal(DecodeWorkspace& ws, const MemberParams& p, int fd, uint64_t refused, uint32_t& read);

}  // namespace oku
