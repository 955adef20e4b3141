// Hand-made packed streams for the decoder tests: a most-significant-bit-first bit writer and the
// pieces of a method 1-3 block written straight from the stream layout (block size, the three
// code-length lists, symbols), plus method 4 items. Nothing here searches for matches: a test says
// exactly which literals and matches it wants, so damaged and unusual streams are as easy to write
// as good ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace okutest {

struct BitWriter {
    std::string bytes;
    uint32_t pending = 0;
    unsigned pending_bits = 0;

    // Appends the low `bits` bits of v (0 to 24), most significant first.
    BitWriter& put(uint32_t v, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            pending = (pending << 1) | ((v >> i) & 1);
            if (++pending_bits == 8) {
                bytes.push_back(static_cast<char>(pending));
                pending = 0;
                pending_bits = 0;
            }
        }
        return *this;
    }
    BitWriter& ones(unsigned n) {
        for (unsigned i = 0; i < n; ++i) put(1, 1);
        return *this;
    }
    std::size_t bit_count() const { return bytes.size() * 8 + pending_bits; }
    // The bytes, the last one padded with `pad` bits (0 or 1).
    std::string finish(unsigned pad = 0) const {
        std::string out = bytes;
        if (pending_bits > 0) {
            const uint32_t fill = pad ? (1u << (8 - pending_bits)) - 1 : 0;
            out.push_back(static_cast<char>((pending << (8 - pending_bits)) | fill));
        }
        return out;
    }
};

// Canonical codes of the given lengths: shorter codes first, then by symbol.
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == len) codes[s] = code++;
        }
        code <<= 1;
    }
    return codes;
}

// The three codes of one method 1-3 block. A single symbol (>= 0) replaces a code's length list.
struct HandBlock {
    std::vector<uint8_t> t_len, c_len, p_len;
    int t_single = -1, c_single = -1, p_single = -1;
    unsigned block_size_field = 0;  // 0 stands for 65536 symbols
    mutable std::vector<uint32_t> c_codes, p_codes;  // worked out at the first symbol written

    const std::vector<uint32_t>& c_code_values() const {
        if (c_codes.empty()) c_codes = canonical_codes(c_len);
        return c_codes;
    }
    const std::vector<uint32_t>& p_code_values() const {
        if (p_codes.empty()) p_codes = canonical_codes(p_len);
        return p_codes;
    }

    // A block whose codes hold every symbol: 13 code-length symbols of 4 bits and 6 of 5; 2
    // literal/length symbols of 8 bits and 508 of 9; 15 position symbols of 4 bits and 2 of 5.
    static HandBlock all_symbols(unsigned size_field) {
        HandBlock b;
        b.block_size_field = size_field;
        b.t_len.assign(19, 4);
        for (int s = 13; s < 19; ++s) b.t_len[s] = 5;
        b.c_len.assign(510, 9);
        b.c_len[0] = b.c_len[1] = 8;
        b.p_len.assign(17, 4);
        b.p_len[15] = b.p_len[16] = 5;
        return b;
    }
};

// One pt-style length: 3 bits, or 7 followed by (len - 7) 1 bits and a 0.
inline void put_pt_length(BitWriter& w, unsigned len) {
    if (len < 7) {
        w.put(len, 3);
    } else {
        w.put(7, 3).ones(len - 7).put(0, 1);
    }
}

inline unsigned used_count(const std::vector<uint8_t>& lengths) {
    std::size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return static_cast<unsigned>(n);
}

// The code-length code (special = true: the 2-bit zero run after the third length) or the
// position code.
inline void put_pt_lengths(BitWriter& w, const std::vector<uint8_t>& lengths, int single, bool special) {
    if (single >= 0) {
        w.put(0, 5).put(static_cast<uint32_t>(single), 5);
        return;
    }
    const unsigned n = used_count(lengths);
    w.put(n, 5);
    for (unsigned i = 0; i < n;) {
        put_pt_length(w, lengths[i++]);
        if (special && i == 3) {
            unsigned z = 0;
            while (z < 3 && i + z < n && lengths[i + z] == 0) ++z;
            w.put(z, 2);
            i += z;
        }
    }
}

inline void put_symbol(BitWriter& w, const std::vector<uint8_t>& lengths, const std::vector<uint32_t>& codes,
                       int single, unsigned symbol) {
    if (single >= 0) {
        if (static_cast<unsigned>(single) != symbol) throw std::invalid_argument("symbol not in a single-symbol code");
        return;
    }
    if (symbol >= lengths.size() || lengths[symbol] == 0) throw std::invalid_argument("symbol without a code");
    w.put(codes[symbol], lengths[symbol]);
}

// The code-length symbols that carry a literal/length length list, each with its run field
// (bits, value) when it has one.
struct CodeLengthItem {
    unsigned symbol;
    unsigned field_bits = 0;
    uint32_t field = 0;
};
inline std::vector<CodeLengthItem> c_length_items(const std::vector<uint8_t>& c_len) {
    std::vector<CodeLengthItem> items;
    const unsigned n = used_count(c_len);
    for (unsigned i = 0; i < n;) {
        if (c_len[i] != 0) {
            items.push_back({c_len[i++] + 2u});
            continue;
        }
        unsigned run = 0;
        while (i + run < n && c_len[i + run] == 0) ++run;
        if (run >= 20) {
            run = std::min(run, 531u);
            items.push_back({2, 9, run - 20});
        } else if (run >= 3) {
            run = std::min(run, 18u);
            items.push_back({1, 4, run - 3});
        } else {
            run = 1;
            items.push_back({0});
        }
        i += run;
    }
    return items;
}

// The literal/length code lengths, coded with the code-length code.
inline void put_c_lengths(BitWriter& w, const HandBlock& b) {
    if (b.c_single >= 0) {
        w.put(0, 9).put(static_cast<uint32_t>(b.c_single), 9);
        return;
    }
    const std::vector<uint32_t> tcodes = canonical_codes(b.t_len);
    w.put(used_count(b.c_len), 9);
    for (const CodeLengthItem& item : c_length_items(b.c_len)) {
        put_symbol(w, b.t_len, tcodes, b.t_single, item.symbol);
        w.put(item.field, item.field_bits);
    }
}

inline void put_block_head(BitWriter& w, const HandBlock& b) {
    w.put(b.block_size_field, 16);
    put_pt_lengths(w, b.t_len, b.t_single, true);
    put_c_lengths(w, b);
    put_pt_lengths(w, b.p_len, b.p_single, false);
}

inline void put_literal(BitWriter& w, const HandBlock& b, uint8_t byte) {
    put_symbol(w, b.c_len, b.c_code_values(), b.c_single, byte);
}

// A match of length 3 to 256 from position + 1 bytes back.
inline void put_match(BitWriter& w, const HandBlock& b, unsigned length, uint32_t position) {
    put_symbol(w, b.c_len, b.c_code_values(), b.c_single, length + 253);
    unsigned j = 0;
    while ((position >> j) != 0) ++j;  // position symbol: the bit length of position
    put_symbol(w, b.p_len, b.p_code_values(), b.p_single, j);
    if (j > 1) w.put(position - (1u << (j - 1)), j - 1);
}

// Method 4 items.
inline void put_fast_literal(BitWriter& w, uint8_t byte) { w.put(0, 1).put(byte, 8); }
inline void put_fast_match(BitWriter& w, unsigned length, uint32_t position) {
    const unsigned v = length - 2;
    unsigned k = 0;
    while (k < 7 && v >= (2u << k) - 1) ++k;
    w.ones(k);
    if (k < 7) w.put(0, 1);
    w.put(v - ((1u << k) - 1), k);
    unsigned kp = 0;
    while (kp < 4 && position >= (1u << (10 + kp)) - 512) ++kp;
    w.ones(kp);
    if (kp < 4) w.put(0, 1);
    w.put(position - ((1u << (9 + kp)) - 512), 9 + kp);
}

}  // namespace okutest
