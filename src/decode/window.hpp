// The packed decoders' output side: match copies, and where the bytes go. Either the window (see
// workspace.hpp for its layout), whose full blocks are handed on to a sink, or one flat buffer that
// the caller gives for the member's whole output. A decoder's body takes the output as a template
// parameter, so that one body serves both.
//
// Assumes: pos (the next write index) stays below the end of the block being decoded at the start
// of every symbol, and match distances are 1 to DICTIONARY_SIZE. In the window pos stays at or
// above DICTIONARY_SIZE, so a match's source always lies inside it; in the flat buffer a match of
// the first block may start before the member's first byte and is copied by the checked path.
// Either way a match's bytes plus the copy overshoot stay inside the output.
// Guarantees: the bytes produced are those of a byte-by-byte copy from distance bytes back, however
// the source overlaps the destination, with zeros before the member's start; the block handed on
// is exactly the 26624 bytes decoded, and the DICTIONARY_SIZE bytes before the window's write
// index are always the member's last ones (or zeros before its start).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoder.hpp"
#include "decode/workspace.hpp"

namespace oku {

// For a distance below 8: the smallest multiple of it that is at least 8.
constexpr uint8_t PATTERN_STEP[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Copies a match of len bytes (1 to 256) from dist bytes (1 to 26624) back to dst. May write up to
// COPY_OVERSHOOT - 1 bytes past dst + len.
[[gnu::always_inline]] inline void copy_match(uint8_t* dst, std::size_t dist, unsigned len) {
    const uint8_t* src = dst - dist;
    uint8_t* const end = dst + len;
    if (dist >= 16) [[likely]] {
        // Two words of 16 cover most matches without a test of the length.
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        dst += 32;
        src += 32;
        while (dst < end) {
            std::memcpy(dst, src, 16);
            dst += 16;
            src += 16;
        }
    } else if (dist >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        dst += 16;
        src += 16;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    } else {
        // Eight bytes one by one set up the repeating pattern; after them the source steps back by
        // a multiple of the distance that is at least 8, so words can be copied.
        for (int i = 0; i < 8; ++i) dst[i] = src[i];
        src = dst + 8 - PATTERN_STEP[dist];
        dst += 8;
        while (dst < end) {
            std::memcpy(dst, src, 8);
            dst += 8;
            src += 8;
        }
    }
}
static_assert(COPY_OVERSHOOT >= 31, "the copies above write up to 31 bytes past a match");

// A match whose source starts before the member's first byte, at begin: the bytes there read as
// zeros, as the window's cleared history gives them. Rare (only near a member's start), so byte by
// byte; writes nothing past dst + len.
[[gnu::noinline]] inline void copy_match_from_start(const uint8_t* begin, uint8_t* dst, std::size_t dist, unsigned len) {
    const std::size_t before = dist - static_cast<std::size_t>(dst - begin);  // source bytes before begin
    for (unsigned i = 0; i < len; ++i) dst[i] = i < before ? 0 : begin[i - before];
}

// copy_match, and with reach_before set a match may start before begin (the member's first byte)
// and read zeros there.
template <bool reach_before>
[[gnu::always_inline]] inline void copy_match_at(const uint8_t* begin, uint8_t* dst, std::size_t dist, unsigned len) {
    if constexpr (reach_before) {
        if (dist > static_cast<std::size_t>(dst - begin)) [[unlikely]] {
            copy_match_from_start(begin, dst, dist, len);
            return;
        }
    }
    copy_match(dst, dist, len);
}

// Where the packed decoders write through a sink: the window, the block being decoded and the
// bytes handed on. The decoders keep the write index in a local variable while they decode and
// pass it in here.
//
// Both outputs have the same members: init, produced, limit, block_full, flush_full, flush_last,
// history_reachable and base.
struct OutputWindow {
    BlockSink sink;
    uint8_t* base = nullptr;
    bool* history_zero = nullptr;               // the workspace's mark of a clear history
    std::size_t block_start = DICTIONARY_SIZE;  // window index of the block being decoded
    uint64_t flushed = 0;                       // bytes in the blocks handed on

    explicit OutputWindow(BlockSink s) : sink(s) {}

    // Starts a member: the history before its first byte reads as zeros, and the sink hears of
    // the start (progress 0).
    void init(DecodeBuffers& b) {
        base = b.window.data();
        history_zero = &b.history_zero;
        if (!*history_zero) std::memset(base, 0, DICTIONARY_SIZE);
        *history_zero = true;
        block_start = DICTIONARY_SIZE;
        flushed = 0;
        sink.progress(0);
    }

    // Whether a match may reach before the window's start: never, the history lies there.
    static constexpr bool history_reachable() { return false; }

    // Bytes produced with the write index at pos, a match counted whole as soon as it is decoded.
    uint64_t produced(std::size_t pos) const { return flushed + (pos - block_start); }

    // The window index where the block being decoded must stop for a member of target bytes: the
    // block's end, or the member's end when that comes first.
    std::size_t limit(uint64_t target) const {
        return block_start + static_cast<std::size_t>(std::min<uint64_t>(DICTIONARY_SIZE, target - flushed));
    }

    bool block_full(std::size_t pos) const { return pos >= block_start + DICTIONARY_SIZE; }

    // Hands on the full block (after its progress report) and starts the next one behind it. When
    // the block handed on filled the window's last block place, it and any bytes a match has
    // spilled past it move to the front as the next block's history, and pos with them. false: the
    // sink asked to stop.
    bool flush_full(std::size_t& pos) {
        sink.progress(static_cast<uint32_t>(std::min<uint64_t>(produced(pos), UINT32_MAX)));
        const bool go_on = sink.block(std::span<const uint8_t>(base + block_start, DICTIONARY_SIZE));
        block_start += DICTIONARY_SIZE;
        flushed += DICTIONARY_SIZE;
        if (block_start > LAST_BLOCK_START) {
            *history_zero = false;
            const std::size_t history = block_start - DICTIONARY_SIZE;
            std::memmove(base, base + history, pos - history);
            pos -= history;
            block_start = DICTIONARY_SIZE;
        }
        return go_on;
    }

    // Hands on the last, partial block, if any; the sink's answer no longer matters.
    void flush_last(std::size_t pos) {
        if (pos > block_start) sink.block(std::span<const uint8_t>(base + block_start, pos - block_start));
    }
};

// Where the packed decoders write when the caller wants the member in one buffer: the member's
// bytes from base on, the write index counting the bytes produced. Blocks are kept only as the
// points where the window's decoding checks the input's allowance, so that both outputs end with
// the same status; nothing is handed on or moved.
//
// Assumes: base has room for original_size bytes plus FLAT_OUTPUT_SLACK (the last match, written
// whole, and the copies' overshoot).
struct OutputFlat {
    uint8_t* base = nullptr;
    std::size_t* written = nullptr;  // the bytes the window would have handed on so far
    std::size_t block_start = 0;     // bytes before the block being decoded

    OutputFlat(uint8_t* b, std::size_t& w) : base(b), written(&w) { w = 0; }

    void init(DecodeBuffers&) {}

    // Whether a match may reach before the member's first byte: only in the first block, as a
    // distance is at most DICTIONARY_SIZE.
    bool history_reachable() const { return block_start == 0; }

    uint64_t produced(std::size_t pos) const { return pos; }

    std::size_t limit(uint64_t target) const {
        return block_start + static_cast<std::size_t>(std::min<uint64_t>(DICTIONARY_SIZE, target - block_start));
    }

    bool block_full(std::size_t pos) const { return pos >= block_start + DICTIONARY_SIZE; }

    // The window's block would be handed on here; the flat output counts it and moves on.
    bool flush_full(std::size_t&) {
        block_start += DICTIONARY_SIZE;
        *written = block_start;
        return true;
    }

    void flush_last(std::size_t pos) { *written = pos; }
};
static_assert(FLAT_OUTPUT_SLACK >= MAX_MATCH + COPY_OVERSHOOT, "the last match and its copy's overshoot fit the slack");

}  // namespace oku
