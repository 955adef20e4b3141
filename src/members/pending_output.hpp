// The output file of a member that continues in the next volume: it stays open from one volume
// to the next until the member's last part has been written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.hpp"

namespace oku {

struct PendingOutput {
    platform::File stream;
    std::string target_name;
    uint32_t name_crc = 0;   // CRC register (no final XOR) over the name from its last component
    uint32_t timestamp = 0;
};

}  // namespace oku
