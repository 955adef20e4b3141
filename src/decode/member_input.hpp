// The packed bytes of the member being read: how many of them the archive still holds. The
// header reader sets the count from compressed_size; whoever takes or skips member data lowers
// it. A member is good only when it ends at 0.
#pragma once

#include <cstdint>

namespace oku {

struct MemberInput {
    uint32_t remaining = 0;
};

}  // namespace oku
