// Reference decoders for methods 1 to 4: the plain form of the algorithms, the measure of the fast
// ones' results (tests and fuzz targets compare the two on every input). Test code: the program
// does not link them.
//
// They read the member's stream one byte at a time through a 16-bit bit window, build the
// literal/length table 12 bits wide and the others 8 bits wide with binary trees for longer codes,
// keep the dictionary as a 26624-byte ring and copy matches byte by byte. They refuse exactly
// what the fast decoders refuse, at the same point of the stream, and give a member up past its
// allowance at the same points (each full block and the end), so results agree in full: status,
// blocks, progress reports and remaining. Only unread differs, because these read nothing ahead.
// Slow on purpose; memory is allocated per call.
#pragma once

#include "decode/decoder.hpp"

namespace oku {

DecodeResult decode_lz_huffman_reference(const MemberParams& p, ByteSource in, BlockSink sink);
DecodeResult decode_fast_reference(const MemberParams& p, ByteSource in, BlockSink sink);

}  // namespace oku
