// Random packed streams that are valid by construction, with the bytes they decode to: random
// complete codes (leaves split at random up to 16 bits deep), random block sizes, literals and
// matches at random distances, including distances that reach before the member's start (which
// read zeros). For method 4, random literals and matches. The expected output is worked out
// here by a plain byte-by-byte model, independently of the decoders.
#pragma once

#include <cstdint>
#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/lz_format.hpp"
#include "hand_stream.hpp"

namespace okutest {

struct RandomStream {
    std::string stream;
    std::string decoded;
};

// Lengths of a random complete code over nsym symbols with `used` of them coded (2 or more),
// the symbols in `first` among them.
inline std::vector<uint8_t> random_complete_code(std::mt19937& rng, unsigned nsym, unsigned used,
                                                 std::vector<unsigned> first = {}) {
    std::vector<uint8_t> leaves = {0};
    while (leaves.size() < used) {
        const std::size_t i = rng() % leaves.size();
        if (leaves[i] >= 16) {
            bool any = false;
            for (uint8_t l : leaves) any = any || l < 16;
            if (!any) break;
            continue;
        }
        const uint8_t depth = static_cast<uint8_t>(leaves[i] + 1);
        leaves[i] = depth;
        leaves.push_back(depth);
    }
    std::vector<unsigned> symbols(nsym);
    for (unsigned s = 0; s < nsym; ++s) symbols[s] = s;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    std::stable_partition(symbols.begin(), symbols.end(), [&](unsigned s) {
        return std::binary_search(first.begin(), first.end(), s);
    });
    std::vector<uint8_t> lengths(nsym, 0);
    for (std::size_t i = 0; i < leaves.size(); ++i) lengths[symbols[i]] = leaves[i];
    return lengths;
}

inline void append_match(std::string& out, uint32_t position, unsigned length) {
    for (unsigned k = 0; k < length; ++k) {
        const std::size_t back = position + 1;
        out.push_back(out.size() >= back ? out[out.size() - back] : '\0');
    }
}

// A method 1-3 stream of about `symbols` symbols in random blocks.
inline RandomStream random_lz_stream(uint32_t seed, unsigned symbols) {
    std::mt19937 rng(seed);
    RandomStream r;
    BitWriter w;
    unsigned left = symbols;
    while (left > 0) {
        HandBlock b;
        const unsigned size = std::min<unsigned>(left, 1 + rng() % 3000);
        b.block_size_field = size;
        left -= size;
        if (rng() % 8 == 0) {
            b.c_single = static_cast<int>(rng() % 510);
            b.t_len = random_complete_code(rng, 19, 2 + rng() % 18);
        } else {
            b.c_len = random_complete_code(rng, 510, 2 + rng() % 509);
            // The code-length code holds every symbol the length list needs.
            std::vector<unsigned> needed;
            for (const CodeLengthItem& item : c_length_items(b.c_len)) needed.push_back(item.symbol);
            std::sort(needed.begin(), needed.end());
            needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
            if (needed.size() == 1) {
                b.t_single = static_cast<int>(needed[0]);
            } else {
                const unsigned used = std::max<unsigned>(static_cast<unsigned>(needed.size()), 2 + rng() % 18);
                b.t_len = random_complete_code(rng, 19, used, needed);
            }
        }
        if (rng() % 8 == 0) {
            b.p_single = static_cast<int>(rng() % 16);
        } else {
            b.p_len = random_complete_code(rng, 17, 2 + rng() % 16);
        }
        put_block_head(w, b);
        std::vector<unsigned> coded_c, coded_p;
        for (unsigned s = 0; s < 510; ++s)
            if (b.c_single >= 0 ? s == static_cast<unsigned>(b.c_single) : b.c_len[s] != 0) coded_c.push_back(s);
        for (unsigned s = 0; s < 16; ++s)  // symbol 16 only reaches positions beyond the dictionary
            if (b.p_single >= 0 ? s == static_cast<unsigned>(b.p_single) : b.p_len[s] != 0) coded_p.push_back(s);
        for (unsigned i = 0; i < size; ++i) {
            const unsigned c = coded_c[rng() % coded_c.size()];
            if (c < 256) {
                put_literal(w, b, static_cast<uint8_t>(c));
                r.decoded.push_back(static_cast<char>(c));
                continue;
            }
            if (coded_p.empty()) {
                // No usable position symbol: the block is cut short here; the rest are literals
                // wherever one is coded, else the block ends with fewer symbols than announced.
                throw std::runtime_error("no position code");
            }
            const unsigned j = coded_p[rng() % coded_p.size()];
            uint32_t position = j == 0 ? 0 : (1u << (j - 1)) + static_cast<uint32_t>(rng() % (1u << (j - 1)));
            if (position >= oku::DICTIONARY_SIZE) position = oku::DICTIONARY_SIZE - 1;
            put_match(w, b, c - 253, position);
            append_match(r.decoded, position, c - 253);
        }
    }
    r.stream = w.finish(static_cast<unsigned>(rng() % 2));
    return r;
}

// A valid stream, retried with the next seeds until the random codes allow one.
inline RandomStream valid_lz_stream(uint32_t seed, unsigned symbols) {
    for (;; seed += 0x10000) {
        try {
            return random_lz_stream(seed, symbols);
        } catch (const std::runtime_error&) {
        }
    }
}

// A method 4 stream of `items` literals and matches.
inline RandomStream random_fast_stream(uint32_t seed, unsigned items) {
    std::mt19937 rng(seed);
    RandomStream r;
    BitWriter w;
    const unsigned match_share = rng() % 100;
    for (unsigned i = 0; i < items; ++i) {
        if (rng() % 100 >= match_share) {
            const uint8_t c = static_cast<uint8_t>(rng());
            put_fast_literal(w, c);
            r.decoded.push_back(static_cast<char>(c));
        } else {
            const unsigned length = 3 + static_cast<unsigned>(rng() % 254);
            const uint32_t position = rng() % 3 == 0 ? rng() % 16 : rng() % (oku::FAST_MAX_POSITION + 1);
            put_fast_match(w, length, position);
            append_match(r.decoded, position, length);
        }
    }
    r.stream = w.finish(static_cast<unsigned>(rng() % 2));
    return r;
}

}  // namespace okutest
