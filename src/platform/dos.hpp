// The MS-DOS values the whole program shares: file attribute bits, and the DOS date and time
// packed into one 32-bit value (a DosTimestamp), as archives store it and as DOS set and reported
// file times.
//
// DosTimestamp bits: 0-4 seconds / 2, 5-10 minutes, 11-15 hours (the DOS time word), 16-20 day,
// 21-24 month, 25-31 year - 1980 (the DOS date word). Two timestamps compare as unsigned numbers.
#pragma once

#include <cstdint>

namespace oku::platform {

// Attribute bits.
constexpr uint16_t DOS_READ_ONLY = 0x01;
constexpr uint16_t DOS_HIDDEN = 0x02;
constexpr uint16_t DOS_SYSTEM = 0x04;
constexpr uint16_t DOS_LABEL = 0x08;
constexpr uint16_t DOS_DIRECTORY = 0x10;
constexpr uint16_t DOS_ARCHIVE = 0x20;
// The bits a file's attributes may be set to: never the directory or label bit.
constexpr uint16_t DOS_SETTABLE_ATTRIBUTES = DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE;

// The fields of a DosTimestamp; seconds are even.
struct DosDateTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Packs a date and time (the fields are taken as they are, seconds halved).
constexpr uint32_t make_dos_timestamp(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(year - 1980) << 25) + (static_cast<uint32_t>(month) << 21) +
           (static_cast<uint32_t>(day) << 16) + (static_cast<uint32_t>(hour) << 11) +
           (static_cast<uint32_t>(minute) << 5) + static_cast<uint32_t>(second / 2);
}

constexpr DosDateTime unpack_dos_timestamp(uint32_t t) {
    return {static_cast<int>((t >> 25) + 1980), static_cast<int>((t >> 21) & 0x0F), static_cast<int>((t >> 16) & 0x1F),
            static_cast<int>((t >> 11) & 0x1F), static_cast<int>((t >> 5) & 0x3F), static_cast<int>((t & 0x1F) * 2)};
}

}  // namespace oku::platform
