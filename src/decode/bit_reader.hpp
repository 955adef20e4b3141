// The member input and the bit reader of the packed decoders.
//
// MemberStream produces the member's logical byte stream into a buffer: the bytes the source
// delivers, 0xFF for each of the first compressed_size bytes that the archive file did not have,
// then 0 for ever; garble decryption is applied to every byte of it, fillers included. It reads the
// source in large pieces and never past compressed_size, and makes the zeros past compressed_size
// a small piece at a time, as a good member takes at most two of them.
//
// BitReader hands that stream out bit by bit, most significant bit of each byte first, through a
// 64-bit buffer whose top bit is the next unread bit. It reads ahead a word at a time; the logical
// accounting stays that of a reader which takes a byte only when one of its bits is needed: after
// the first 16 bits are loaded and c bits consumed, ceil((16 + c) / 8) bytes are taken.
//
// Assumes: n is at most 32 in peek and at most 16 in get (the longest field of the formats).
// Guarantees: refill() leaves at least 56 valid bits; every load stays inside the input buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decoder.hpp"
#include "decode/garble.hpp"

namespace oku {

// Bytes of the bit reader's input buffer; the source is read in pieces of at most this size.
constexpr std::size_t INPUT_BUFFER_SIZE = 32768;
// The bit buffer and its guaranteed fill after a refill.
constexpr unsigned BIT_BUFFER_BITS = 64;
constexpr unsigned REFILLED_BITS = 56;
// Bits loaded at a member's start before any is consumed: the byte accounting counts them as taken.
constexpr unsigned INITIAL_WINDOW_BITS = 16;
// Zeros past compressed_size made by one refill of the input buffer. Filling the whole buffer with
// them (and garbling them) would cost every small member a 32 KiB pass for the two bytes it reads
// ahead; a damaged member that decodes on in the zeros refills more often, until its allowance
// stops it.
constexpr std::size_t ZERO_FILL_PIECE = 256;
static_assert(ZERO_FILL_PIECE >= 8 && ZERO_FILL_PIECE <= INPUT_BUFFER_SIZE - 8, "a refill can always load a word");

struct MemberStream {
    ByteSource* source = nullptr;
    uint32_t compressed_size = 0;
    uint32_t delivered = 0;     // bytes the source has given
    bool source_ended = false;  // the source gave fewer bytes than asked: the file has ended
    uint64_t produced = 0;      // stream bytes produced so far
    GarbleState garble;

    // Writes the next bytes of the stream to dst and returns how many: n while the member has bytes
    // in the file or 0xFF fillers left, and of the zeros after them at most ZERO_FILL_PIECE, so
    // never fewer than min(n, ZERO_FILL_PIECE).
    std::size_t produce(uint8_t* dst, std::size_t n) {
        uint8_t* const start = dst;
        std::size_t left = n;
        // Bytes from the archive file, while the member has any left to give.
        while (left > 0 && !source_ended && produced < compressed_size) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<uint64_t>(left, compressed_size - produced));
            const std::size_t got = (*source)(dst, want);
            delivered += static_cast<uint32_t>(got);
            produced += got;
            dst += got;
            left -= got;
            if (got < want) source_ended = true;
        }
        // Past the end of the file, up to compressed_size: 0xFF.
        if (left > 0 && produced < compressed_size) {
            const std::size_t fill = static_cast<std::size_t>(std::min<uint64_t>(left, compressed_size - produced));
            std::memset(dst, 0xFF, fill);
            produced += fill;
            dst += fill;
            left -= fill;
        }
        // Past compressed_size: 0.
        const std::size_t zeros = std::min(left, ZERO_FILL_PIECE);
        std::memset(dst, 0, zeros);
        produced += zeros;
        const std::size_t made = n - left + zeros;
        garble_decrypt(garble, start, made);
        return made;
    }

    uint32_t unread() const { return compressed_size - delivered; }
};

// The reading position: the bit buffer and the buffered input bytes. Decoders copy it into a
// local variable for their inner loops, so that it lives in registers (stores into the window
// could otherwise alias it), and hand it back to the BitReader for everything else.
struct BitCursor {
    uint64_t bits = 0;              // next bit at the top; only the top `count` bits are counted
    unsigned count = 0;             // valid bits in `bits`
    const uint8_t* next = nullptr;  // next stream byte to load
    const uint8_t* end = nullptr;   // end of the buffered stream bytes

    // Whether load_word may read: 8 bytes buffered.
    inline bool can_load_word() const { return end - next >= 8; }

    // Loads whole bytes until at least 56 bits are valid. Entry: can_load_word(), count <= 63.
    inline void load_word() {
        uint64_t word;
        std::memcpy(&word, next, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        bits |= word >> count;
        next += (63 - count) >> 3;
        count |= REFILLED_BITS;
    }

    // The next n bits (1 to 32) without consuming them. Entry: count >= n.
    inline uint32_t peek(unsigned n) const { return static_cast<uint32_t>(bits >> (BIT_BUFFER_BITS - n)); }

    // The next n bits (0 to 32) without consuming them. Entry: count >= n.
    inline uint32_t peek_or_zero(unsigned n) const { return static_cast<uint32_t>((bits >> 1) >> (BIT_BUFFER_BITS - 1 - n)); }

    // Drops n bits (0 to 63). Entry: count >= n.
    inline void consume(unsigned n) {
        bits <<= n;
        count -= n;
    }
};

struct BitReader {
    BitCursor cur;
    uint8_t* buffer = nullptr;   // start of the input buffer (INPUT_BUFFER_SIZE bytes)
    uint64_t buffer_offset = 0;  // stream offset of buffer[0]
    MemberStream stream;

    // Starts a member: the buffer is filled with the first stream bytes and 16 bits are loaded.
    void init(uint8_t* input_buffer, ByteSource& source, const MemberParams& p) {
        buffer = input_buffer;
        stream = MemberStream{};
        stream.source = &source;
        stream.compressed_size = p.compressed_size;
        stream.garble = make_garble(p.garbled, p.password_modifier, p.password);
        buffer_offset = 0;
        cur = BitCursor{};
        cur.next = cur.end = buffer;
        refill_input();
        refill();
    }

    // Moves the unread buffered bytes (fewer than 8) to the front and fills the rest of the
    // buffer, or at least ZERO_FILL_PIECE bytes of it past compressed_size. Once every 32 KiB: kept
    // out of the decoders' loops, which are faster without it inlined (about 5% for method 4).
    [[gnu::noinline]] void refill_input() {
        const std::size_t keep = static_cast<std::size_t>(cur.end - cur.next);
        buffer_offset += static_cast<std::size_t>(cur.next - buffer);
        std::memmove(buffer, cur.next, keep);
        const std::size_t made = stream.produce(buffer + keep, INPUT_BUFFER_SIZE - keep);
        cur.next = buffer;
        cur.end = buffer + keep + made;
    }

    // Refills a decoder's local cursor: at least 56 valid bits afterwards.
    [[gnu::always_inline]] inline void refill(BitCursor& c) {
        if (!c.can_load_word()) [[unlikely]] {
            cur = c;
            refill_input();
            c = cur;
        }
        c.load_word();
    }
    inline void refill() { refill(cur); }

    inline uint32_t peek(unsigned n) const { return cur.peek(n); }
    inline void consume(unsigned n) { cur.consume(n); }

    // The next n bits (0 to 16) as a number, consumed; refills as needed.
    inline uint32_t get(unsigned n) {
        if (cur.count < n) refill();
        const uint32_t v = cur.peek_or_zero(n);
        cur.consume(n);
        return v;
    }

    // Makes sure n bits (at most 56) are valid.
    inline void need(unsigned n) {
        if (cur.count < n) refill();
    }

    // Bits the decoders have consumed so far.
    uint64_t consumed_bits() const {
        return (buffer_offset + static_cast<uint64_t>(cur.next - buffer)) * 8 - cur.count;
    }

    // The stream bytes taken, by the accounting above.
    uint64_t taken() const { return (INITIAL_WINDOW_BITS + consumed_bits() + 7) / 8; }

    // compressed_size minus the bytes taken; never below 0.
    uint32_t remaining() const {
        const uint64_t t = taken();
        return t >= stream.compressed_size ? 0 : static_cast<uint32_t>(stream.compressed_size - t);
    }

    // Whether more than PACKED_DATA_ALLOWANCE bytes beyond compressed_size have been taken.
    bool past_allowance() const { return taken() > uint64_t{stream.compressed_size} + PACKED_DATA_ALLOWANCE; }
};

}  // namespace oku
