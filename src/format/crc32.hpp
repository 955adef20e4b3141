// CRC-32 of ISO 3309 / ITU-T V.42 (reflected polynomial 0xEDB88320), the check value of every
// header and of every member's decoded data.
//
// The run keeps one accumulator (`Crc32`): whoever starts a CRC presets it to 0xFFFFFFFF, the
// update operations fold bytes into it, and the finished value stored in archives is the
// accumulator XOR 0xFFFFFFFF. The update runs over every decoded byte, so it is built for speed:
// carry-less multiplication folding where the processor has it, slicing by 16 elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oku {

constexpr uint32_t CRC_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC_PRESET = 0xFFFFFFFFu;

// The shared accumulator.
struct Crc32 {
    uint32_t value = CRC_PRESET;
};

// The byte-at-a-time table: entry i is i shifted right 8 times, XORing the polynomial after each
// shift that drops a 1 bit. Built at compile time.
constexpr std::array<uint32_t, 256> build_crc_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
        table[i] = c;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> CRC_TABLE = build_crc_table();

// Folds count bytes into a CRC register (no preset, no final XOR).
uint32_t crc_update(uint32_t crc, const void* data, std::size_t count);

// The portable path alone (tables sliced by 16), for tests and benchmarks.
uint32_t crc_update_portable(uint32_t crc, const void* data, std::size_t count);

inline void crc_preset(Crc32& acc) { acc.value = CRC_PRESET; }
inline void crc_block(Crc32& acc, const void* data, std::size_t count) {
    acc.value = crc_update(acc.value, data, count);
}
// Folds the bytes of a string (not a terminator).
inline void crc_string(Crc32& acc, std::string_view text) {
    acc.value = crc_update(acc.value, text.data(), text.size());
}
inline uint32_t crc_finish(const Crc32& acc) { return acc.value ^ CRC_PRESET; }

// CRC-32 of a whole buffer, preset and final XOR included.
inline uint32_t crc32_of(const void* data, std::size_t count) {
    return crc_update(CRC_PRESET, data, count) ^ CRC_PRESET;
}

}  // namespace oku
