// The decoders' buffers, allocated once per workspace and reused for every member.
//
// The window of the packed decoders is the dictionary laid out flat: the 26624 bytes before the
// first block place (zeros at a member's start), WINDOW_BLOCKS places for blocks decoded one after
// another, and room behind the last for a match that runs past its end and for the word-wide
// overshoot of match copies. Each full block is handed on where it lies; when the last place is
// full, the last 26624 bytes and the spilled ones move to the front as the history of the next
// block, which goes into the first place again. So a match never wraps, and the bytes are moved
// once for every WINDOW_BLOCKS blocks. The stored copy reads its chunks into the same window. A
// small member touches nothing of the history, which is then cleared only when it must be.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decode/bit_reader.hpp"
#include "decode/huffman_table.hpp"
#include "decode/lz_format.hpp"

namespace oku {

// Bytes a match copy may write past the match's end.
constexpr std::size_t COPY_OVERSHOOT = 32;
// Block places behind the history.
constexpr std::size_t WINDOW_BLOCKS = 4;
// Window index of the last block place.
constexpr std::size_t LAST_BLOCK_START = WINDOW_BLOCKS * DICTIONARY_SIZE;
constexpr std::size_t WINDOW_SIZE = LAST_BLOCK_START + DICTIONARY_SIZE + MAX_MATCH + COPY_OVERSHOOT;
static_assert(WINDOW_SIZE >= DIAGNOSTIC_CHUNK_SIZE && WINDOW_SIZE >= STORED_CHUNK_SIZE, "stored chunks fit the window");

struct DecodeBuffers {
    alignas(64) std::array<uint8_t, WINDOW_SIZE> window;
    // The history part of the window (its first DICTIONARY_SIZE bytes) holds only zeros: a packed
    // member starts without clearing it. The stored copy's chunks and a move of the history to the
    // front leave other bytes there.
    bool history_zero = false;
    alignas(64) std::array<uint8_t, INPUT_BUFFER_SIZE> input;
    alignas(64) std::array<uint32_t, LITERAL_LENGTH_TABLE_SIZE> literal_length_table;
    alignas(64) std::array<uint32_t, POSITION_TABLE_SIZE> position_table;
    std::array<uint32_t, CODE_LENGTH_TABLE_SIZE> code_length_table;
    std::array<uint8_t, LITERAL_LENGTH_SYMBOLS> c_len;
    std::array<uint8_t, MAX_PT_SYMBOLS> pt_len;
};

}  // namespace oku
