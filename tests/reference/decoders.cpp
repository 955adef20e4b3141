// Reference decoders (see decoders.hpp): the member input byte by byte, the 16-bit bit window,
// tables with trees, the ring dictionary.
#include "reference/decoders.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "decode/garble.hpp"
#include "decode/lz_format.hpp"

namespace oku {
namespace {

// The literal/length table is indexed by the top 12 bits of bit_buffer, the position and
// code-length table by the top 8; longer codes continue in trees.
constexpr unsigned C_TABLE_BITS = 12;
constexpr unsigned PT_TABLE_BITS = 8;
// A full binary tree with n leaves has 2n - 1 nodes; node numbers start at nchar, so walk can tell
// a symbol from a node by its value.
constexpr unsigned TREE_SIZE = 2 * LITERAL_LENGTH_SYMBOLS - 1;

// The member input and the bit reader, one byte taken only when one of its bits is needed.
struct ReferenceReader {
    ByteSource* source = nullptr;
    uint32_t compressed_size = 0;
    // remaining counts the compressed bytes still owed; delivered counts those the source gave;
    // past either, take_byte makes up a byte instead of reading.
    uint32_t remaining = 0;
    uint32_t delivered = 0;
    bool source_ended = false;
    GarbleState garble;
    uint64_t taken = 0;  // every byte taken, those past compressed_size included
    // bit_buffer holds the next 16 bits, first bit highest; sub_byte holds the unread bits of the
    // last byte left-aligned, sub_count how many of them there are.
    uint16_t bit_buffer = 0;
    uint8_t sub_byte = 0;
    unsigned sub_count = 0;

    // Past compressed_size the byte is 0, after a short source 0xFF; either way it still passes
    // through the garble, and taken counts it.
    uint8_t take_byte() {
        ++taken;
        uint8_t b = 0;
        if (remaining > 0) {
            --remaining;
            b = 0xFF;
            if (!source_ended) {
                if ((*source)(&b, 1) == 1) {
                    ++delivered;
                } else {
                    source_ended = true;
                    b = 0xFF;
                }
            }
        }
        garble_decrypt(garble, &b, 1);
        return b;
    }

    // Drops the n (0 to 16) leading bits of bit_buffer and shifts in the next n bits.
    void fill_bits(unsigned n) {
        // Takes what is left in sub_byte and loads a new byte while it holds too few bits.
        // Example: sub_count 3, n 5: three bits shifted in, n becomes 2, a byte loaded, two more
        // bits shifted, sub_count ends at 6.
        while (n > sub_count) {
            bit_buffer = static_cast<uint16_t>((uint32_t{bit_buffer} << sub_count) | (sub_byte >> (8 - sub_count)));
            n -= sub_count;
            sub_byte = take_byte();
            sub_count = 8;
        }
        bit_buffer = static_cast<uint16_t>((uint32_t{bit_buffer} << n) | (sub_byte >> (8 - n)));
        sub_byte = static_cast<uint8_t>(sub_byte << n);
        sub_count -= n;
    }

    uint32_t get_bits(unsigned n) {
        // The value is read before the bits are dropped; n of 0 gives 0 and consumes nothing.
        const uint32_t v = n == 0 ? 0 : bit_buffer >> (16 - n);
        fill_bits(n);
        return v;
    }

    // The decode may read ahead up to PACKED_DATA_ALLOWANCE bytes past the compressed size before
    // the member counts as run out.
    bool past_allowance() const { return taken > uint64_t{compressed_size} + PACKED_DATA_ALLOWANCE; }

    void init(ByteSource& in, const MemberParams& p) {
        source = &in;
        compressed_size = remaining = p.compressed_size;
        garble = make_garble(p.garbled, p.password_modifier, p.password);
        // Primes bit_buffer with the first two bytes, so the first table lookup sees 16 real bits.
        fill_bits(16);
    }
};

// Dictionary ring, output count and the flush to the sink, each block handed on only while the
// member is within its allowance.
struct ReferenceOutput {
    std::array<uint8_t, DICTIONARY_SIZE> dictionary{};
    // r is the next write index in the ring; count is the output the decoder has accounted for, a
    // match's whole length added before its copy, so it can be ahead of the bytes put.
    std::size_t r = 0;
    uint64_t count = 0;
    const ReferenceReader* in = nullptr;
    DecodeStatus stop = DecodeStatus::Stopped;  // why put or copy answered false

    // Writes one byte; false when the flush it caused found the member past its allowance or the
    // sink asked to stop.
    bool put(uint8_t byte, BlockSink& sink) {
        dictionary[r++] = byte;
        return r < DICTIONARY_SIZE || flush(sink);
    }

    // Hands on the full dictionary; false as for put. Out of line, so that put stays small.
    [[gnu::noinline]] bool flush(BlockSink& sink) {
        // r is reset before the allowance check, so the ring is reused whatever the outcome; the
        // progress count is clamped to 32 bits.
        r = 0;
        if (in->past_allowance()) {
            stop = DecodeStatus::DataRanOut;
            return false;
        }
        sink.progress(static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX)));
        stop = DecodeStatus::Stopped;
        return sink.block(std::span<const uint8_t>(dictionary.data(), DICTIONARY_SIZE));
    }

    // Copies length bytes from position bytes + 1 back, one after another.
    bool copy(uint32_t position, unsigned length, BlockSink& sink) {
        // Position 0 is the byte just written: with r at 5, i starts at 4. Bytes go one at a time,
        // so a copy overlapping its own output repeats recent bytes (position 0, length 3 repeats
        // the last byte three times).
        std::size_t i = (r + DICTIONARY_SIZE - position - 1) % DICTIONARY_SIZE;
        for (unsigned k = 0; k < length; ++k) {
            if (!put(dictionary[i], sink)) return false;
            if (++i == DICTIONARY_SIZE) i = 0;
        }
        return true;
    }

    // The member's end: the last block handed on, or DataRanOut.
    DecodeStatus finish(BlockSink& sink) {
        // The partial last ring is handed on only within the allowance, and the sink's answer to
        // it is not used.
        if (in->past_allowance()) return DecodeStatus::DataRanOut;
        if (r > 0) sink.block(std::span<const uint8_t>(dictionary.data(), r));
        return DecodeStatus::Done;
    }
};

// pt_table serves two codes in turn: the code-length code, used while the literal/length lengths
// are read, then the position code that overwrites it; decode_char reads them in that order.
struct HuffmanState {
    std::array<uint8_t, LITERAL_LENGTH_SYMBOLS> c_len{};
    std::array<uint16_t, 1u << C_TABLE_BITS> c_table{};
    std::array<uint8_t, MAX_PT_SYMBOLS> pt_len{};
    std::array<uint16_t, 1u << PT_TABLE_BITS> pt_table{};
    std::array<uint16_t, TREE_SIZE> left{}, right{};
    ReferenceReader in;
    ReferenceOutput out;
    uint32_t block_remaining = 0;

    // A canonical code's table with trees for codes longer than tablebits; false when the lengths
    // do not fill the 16-bit code space exactly.
    bool make_table(unsigned nchar, const uint8_t* lengths, unsigned tablebits, uint16_t* table) {
        // start[len] becomes the first code of each length scaled to 16 bits. Example: two symbols
        // of length 1 each span 1 << 15, so start[17] reaches 65536, the whole space.
        std::array<uint32_t, 17> count{}, weight{};
        std::array<uint32_t, 18> start{};
        for (unsigned i = 0; i < nchar; ++i) ++count[lengths[i]];
        for (unsigned len = 1; len <= 16; ++len) start[len + 1] = start[len] + (count[len] << (16 - len));
        if (start[17] != CODE_SPACE) return false;
        // For codes no longer than tablebits, start is scaled down to a table index and weight is
        // how many slots each covers: a length-3 code in an 8-bit table fills 32 slots.
        const unsigned jutbits = 16 - tablebits;
        for (unsigned len = 1; len <= tablebits; ++len) {
            start[len] >>= jutbits;
            weight[len] = 1u << (tablebits - len);
        }
        for (unsigned len = tablebits + 1; len <= 16; ++len) weight[len] = 1u << (16 - len);
        const uint32_t first_long = start[tablebits + 1] >> jutbits;
        // Slots from first_long on become tree roots; 0 marks one that has no node yet.
        for (uint32_t i = first_long; i < (1u << tablebits); ++i) table[i] = 0;
        unsigned avail = nchar;
        // Picks the code bit just below the table index bits; k shifts left at each tree level, so
        // the same mask tests the next bit.
        const uint32_t mask = 1u << (15 - tablebits);
        for (unsigned ch = 0; ch < nchar; ++ch) {
            const unsigned len = lengths[ch];
            if (len == 0) continue;
            uint32_t k = start[len];
            const uint32_t next = k + weight[len];
            start[len] = next;
            if (len <= tablebits) {
                for (uint32_t i = k; i < next; ++i) table[i] = static_cast<uint16_t>(ch);
                continue;
            }
            // A long code starts at the slot of its leading tablebits bits and descends one node
            // per further bit, new nodes numbered from avail, ending with the symbol as a leaf.
            uint16_t* slot = &table[k >> jutbits];
            for (unsigned n = len - tablebits; n > 0; --n) {
                if (*slot == 0) {
                    left[avail] = right[avail] = 0;
                    *slot = static_cast<uint16_t>(avail++);
                }
                slot = (k & mask) ? &right[*slot] : &left[*slot];
                k <<= 1;
            }
            *slot = static_cast<uint16_t>(ch);
        }
        return true;
    }

    // Follows the tree below a table entry, testing the bits after the table's index bits.
    unsigned walk(unsigned j, unsigned nchar, uint32_t mask) const {
        // Node numbers are at least nchar; each step tests the next bit of bit_buffer below the
        // table index.
        while (j >= nchar) {
            j = (in.bit_buffer & mask) ? right[j] : left[j];
            mask >>= 1;
        }
        return j;
    }

    bool read_pt_lengths(unsigned nn, unsigned nbit, int special) {
        const unsigned n = in.get_bits(nbit);
        // A count of 0 means a single symbol c: every table slot holds it and its length stays 0,
        // so looking it up consumes no bits.
        if (n == 0) {
            const unsigned c = in.get_bits(nbit);
            if (c >= nn) return false;
            std::fill_n(pt_len.begin(), nn, uint8_t{0});
            std::fill(pt_table.begin(), pt_table.end(), static_cast<uint16_t>(c));
            return true;
        }
        if (n > nn) return false;
        unsigned i = 0;
        while (i < n) {
            // The top three bits give a length of 0 to 6; 7 means each further 1 bit adds one. The
            // bits consumed are 3 for c < 7, else c - 3: bits 111 10 give c 8 and consume five
            // bits.
            unsigned c = in.bit_buffer >> 13;
            if (c == 7) {
                uint32_t mask = 1u << 12;
                while (mask & in.bit_buffer) {
                    mask >>= 1;
                    ++c;
                }
                if (c > MAX_CODE_LENGTH) return false;
            }
            in.fill_bits(c < 7 ? 3 : c - 3);
            pt_len[i++] = static_cast<uint8_t>(c);
            // After the third length, when special is 3, a 2-bit count of zero lengths follows; -1
            // never matches.
            if (static_cast<int>(i) == special) {
                for (unsigned z = in.get_bits(2); z > 0; --z) pt_len[i++] = 0;
            }
        }
        while (i < nn) pt_len[i++] = 0;
        return make_table(nn, pt_len.data(), PT_TABLE_BITS, pt_table.data());
    }

    bool read_c_lengths() {
        const unsigned n = in.get_bits(9);
        if (n == 0) {
            const unsigned c = in.get_bits(9);
            if (c >= LITERAL_LENGTH_SYMBOLS) return false;
            c_len.fill(0);
            c_table.fill(static_cast<uint16_t>(c));
            return true;
        }
        if (n > LITERAL_LENGTH_SYMBOLS) return false;
        unsigned i = 0;
        while (i < n) {
            const unsigned c = walk(pt_table[in.bit_buffer >> 8], CODE_LENGTH_SYMBOLS, 1u << 7);
            in.fill_bits(pt_len[c]);
            // Symbols 0 to 2 stand for zero runs: 0 one zero, 1 three to 18 zeros from 4 bits, 2
            // twenty to 531 from 9 bits; any other symbol c is the length c - 2.
            if (c <= 2) {
                unsigned run = 1;
                if (c == 1) run = in.get_bits(4) + 3;
                if (c == 2) run = in.get_bits(9) + 20;
                if (i + run > LITERAL_LENGTH_SYMBOLS) return false;
                while (run-- > 0) c_len[i++] = 0;
            } else {
                c_len[i++] = static_cast<uint8_t>(c - 2);
            }
        }
        while (i < LITERAL_LENGTH_SYMBOLS) c_len[i++] = 0;
        return make_table(LITERAL_LENGTH_SYMBOLS, c_len.data(), C_TABLE_BITS, c_table.data());
    }

    // -1: a broken table.
    int decode_char() {
        // Each block begins with a 16-bit symbol count (0 standing for BLOCK_SIZE_ZERO_MEANS) and
        // its three code tables, read in order.
        if (block_remaining == 0) {
            block_remaining = in.get_bits(16);
            if (block_remaining == 0) block_remaining = BLOCK_SIZE_ZERO_MEANS;
            if (!read_pt_lengths(CODE_LENGTH_SYMBOLS, 5, 3) || !read_c_lengths() ||
                !read_pt_lengths(POSITION_SYMBOLS, 5, -1))
                return -1;
        }
        --block_remaining;
        const unsigned j = walk(c_table[in.bit_buffer >> 4], LITERAL_LENGTH_SYMBOLS, 1u << 3);
        // Consumes the symbol's own length only after the lookup, so walk still sees its bits in
        // bit_buffer.
        in.fill_bits(c_len[j]);
        return static_cast<int>(j);
    }

    uint32_t decode_position() {
        const unsigned j = walk(pt_table[in.bit_buffer >> 8], POSITION_SYMBOLS, 1u << 7);
        in.fill_bits(pt_len[j]);
        if (j == 0) return 0;
        // Symbol j gives 0 for j 0, else 2^(j-1) plus j - 1 extra bits: j 3 covers positions 4 to
        // 7.
        return (1u << (j - 1)) + in.get_bits(j - 1);
    }
};

DecodeResult result_of(DecodeStatus s, const ReferenceReader& in) {
    // The second value counts the compressed bytes the source never gave.
    return {s, in.remaining, in.compressed_size - in.delivered};
}

}  // namespace

DecodeResult decode_lz_huffman_reference(const MemberParams& p, ByteSource source, BlockSink sink) {
    std::unique_ptr<HuffmanState> st(new (std::nothrow) HuffmanState);
    // Allocation failure is answered without reading: both counts are the whole compressed size.
    if (!st) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    st->in.init(source, p);
    sink.progress(0);
    ReferenceOutput& out = st->out;
    out.in = &st->in;
    while (out.count < p.original_size) {
        const int c = st->decode_char();
        if (c < 0) return result_of(DecodeStatus::BadTable, st->in);
        // Symbols below LITERAL_SYMBOLS are bytes; the others are match lengths, the symbol less
        // LENGTH_SYMBOL_OFFSET.
        if (c < static_cast<int>(LITERAL_SYMBOLS)) {
            ++out.count;
            if (!out.put(static_cast<uint8_t>(c), sink)) return result_of(out.stop, st->in);
        } else {
            const unsigned length = static_cast<unsigned>(c) - LENGTH_SYMBOL_OFFSET;
            out.count += length;
            const uint32_t position = st->decode_position();
            // A position must fall within the ring, or the table is taken as broken.
            if (position >= DICTIONARY_SIZE) return result_of(DecodeStatus::BadTable, st->in);
            if (!out.copy(position, length, sink)) return result_of(out.stop, st->in);
        }
    }
    return result_of(out.finish(sink), st->in);
}

DecodeResult decode_fast_reference(const MemberParams& p, ByteSource source, BlockSink sink) {
    struct FastState {
        ReferenceReader in;
        ReferenceOutput out;
    };
    std::unique_ptr<FastState> st(new (std::nothrow) FastState);
    if (!st) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    ReferenceReader& in = st->in;
    ReferenceOutput& out = st->out;
    in.init(source, p);
    out.in = &in;
    sink.progress(0);
    // k leading 1 bits (at most max_ones), consumed with the 0 that ends them when k < max_ones.
    auto ones = [&](unsigned max_ones) {
        unsigned k = 0;
        while (k < max_ones && (in.bit_buffer & (0x8000u >> k))) ++k;
        // The zero ending the ones is consumed only when it is there; at max_ones none is read.
        in.fill_bits(k < max_ones ? k + 1 : k);
        return k;
    };
    while (out.count < p.original_size) {
        const unsigned k = ones(FAST_LENGTH_MAX_ONES);
        // k ones then k bits: value = 2^k - 1 + bits, so k 2 with bits 01 gives 4; k 0 gives 0, a
        // literal.
        const uint32_t value = ((1u << k) - 1) + in.get_bits(k);
        if (value == 0) {
            ++out.count;
            if (!out.put(static_cast<uint8_t>(in.get_bits(FAST_LITERAL_BITS)), sink)) return result_of(out.stop, in);
        } else {
            const unsigned length = value + FAST_MATCH_BIAS;
            out.count += length;
            const unsigned kp = ones(FAST_POSITION_MAX_ONES);
            const unsigned bits = FAST_POSITION_BASE_BITS + kp;
            // kp leading ones widen the position by kp bits beyond FAST_POSITION_BASE_BITS, and (1
            // << bits) - 512 is added to the value read.
            const uint32_t position = ((1u << bits) - 512) + in.get_bits(bits);
            if (!out.copy(position, length, sink)) return result_of(out.stop, in);
        }
    }
    return result_of(out.finish(sink), in);
}

}  // namespace oku
