// What the run keeps for reading member data: how many packed bytes of the current member the
// archive still holds, and the decoders' workspace.
//
// The header reader sets `remaining` from compressed_size; whoever takes or skips member data
// lowers it (decode_member reports the new count in DecodeResult::remaining). A member is good
// only when it ends at 0. The workspace is allocated at the first member decoded and reused for
// every later one.
#pragma once

#include <cstdint>

#include "decode/decoder.hpp"

namespace oku {

struct MemberInput {
    uint32_t remaining = 0;
    DecodeWorkspace workspace;
};

}  // namespace oku
