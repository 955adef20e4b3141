// Packers of the test archive writer: LZ77 parse, Huffman blocks of methods 1 to 3, the prefix
// codes of method 4 and garbling (the stream layouts are drawn in pack.hpp).
#include "writer/pack.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace okutest {

namespace {

// ---- Bits out, most significant first ---------------------------------------------------------

struct BitWriter {
    std::string out;
    std::uint64_t pending = 0;  // the low `count` bits wait to go out
    unsigned count = 0;

    // Appends the low `bits` bits of value (bits 0 to 32).
    void put(std::uint32_t value, unsigned bits) {
        if (bits == 0) return;
        pending = pending << bits | (value & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1));
        count += bits;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(pending >> count));
        }
    }
    // The stream so far, its last byte filled with 0 bits.
    std::string finish() {
        if (count > 0) out.push_back(static_cast<char>(pending << (8 - count)));
        count = 0;
        return std::move(out);
    }
};

// ---- LZ77 parse -------------------------------------------------------------------------------

// The hash of the 3 bytes at a position picks one chain head among HASH_SIZE; chain links are kept
// for the last CHAIN_SLOTS positions, more than the largest window, so a link that is followed is
// never one overwritten by a newer position.
constexpr unsigned HASH_BITS = 15;
constexpr std::size_t HASH_SIZE = std::size_t{1} << HASH_BITS;
constexpr std::size_t CHAIN_SLOTS = 32768;
static_assert(CHAIN_SLOTS > HUFFMAN_WINDOW && CHAIN_SLOTS > FAST_WINDOW);
static_assert(std::has_single_bit(CHAIN_SLOTS));
constexpr std::int32_t NO_POSITION = -1;

// Search effort: a match at least GOOD_LENGTH long cuts the chain walk at the next position to a
// quarter; one at least LAZY_LENGTH long is taken without looking at the next position; a match
// of NICE_LENGTH ends the walk.
constexpr std::size_t GOOD_LENGTH = 16;
constexpr std::size_t LAZY_LENGTH = 64;
constexpr std::size_t NICE_LENGTH = 128;
// Methods 1-3: a 3-byte match farther than this costs more bits than its three literals.
constexpr std::size_t FAR_SHORT_MATCH = 4096;

std::size_t common_length(const unsigned char* a, const unsigned char* b, std::size_t limit) {
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n + 8 <= limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            n += 8;
        }
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

struct MatchFinder {
    const unsigned char* data;
    std::size_t size;
    std::size_t max_distance;
    std::vector<std::int32_t> head = std::vector<std::int32_t>(HASH_SIZE, NO_POSITION);
    std::vector<std::int32_t> link = std::vector<std::int32_t>(CHAIN_SLOTS, NO_POSITION);

    std::size_t hash_at(std::size_t i) const {
        const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
        return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
    }

    // Enters position i (3 bytes must be there) and returns the newest earlier one of its chain.
    std::int32_t insert(std::size_t i) {
        const std::size_t h = hash_at(i);
        const std::int32_t previous = head[h];
        link[i & (CHAIN_SLOTS - 1)] = previous;
        head[h] = static_cast<std::int32_t>(i);
        return previous;
    }

    // The longest match at i that is longer than `better_than`, walking at most `chain` candidates
    // from `candidate` on; length 0 when there is none.
    void longest(std::size_t i, std::int32_t candidate, std::size_t better_than, std::size_t chain,
                 std::size_t& length, std::size_t& distance) const {
        length = 0;
        const std::size_t limit = std::min(MATCH_MAX, size - i);
        std::size_t best = std::max(better_than, MATCH_MIN - 1);
        if (limit <= best) return;
        const unsigned char* here = data + i;
        while (candidate != NO_POSITION && chain-- > 0) {
            const std::size_t c = static_cast<std::size_t>(candidate);
            const std::size_t d = i - c;
            if (d > max_distance) break;
            const unsigned char* there = data + c;
            if (there[best] == here[best] && there[0] == here[0]) {
                const std::size_t n = common_length(there, here, limit);
                if (n > best) {
                    best = n;
                    length = n;
                    distance = d;
                    if (n >= NICE_LENGTH || n == limit) break;
                }
            }
            candidate = link[c & (CHAIN_SLOTS - 1)];
        }
    }
};

std::size_t window_of(int method) {
    if (method >= METHOD_HUFFMAN_FIRST && method <= METHOD_HUFFMAN_LAST) return HUFFMAN_WINDOW;
    if (method == METHOD_FAST) return FAST_WINDOW;
    throw std::invalid_argument("no packed method " + std::to_string(method) + " (1 to 4)");
}

// ---- Huffman codes ----------------------------------------------------------------------------

// A code as sent: its lengths and codes, or the single-symbol form.
struct Code {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
    int single = -1;  // the symbol of the single-symbol form, or -1

    void put(BitWriter& bits, std::size_t symbol) const {
        if (single < 0) bits.put(codes[symbol], lengths[symbol]);
    }
};

// Canonical codes: in order of length, and within a length in order of symbol.
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths) {
    std::array<std::uint32_t, LONGEST_CODE + 2> count{}, next{};
    for (std::uint8_t len : lengths) ++count[len];
    count[0] = 0;
    std::uint32_t code = 0;
    for (unsigned len = 1; len <= LONGEST_CODE; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
    return codes;
}

Code make_code(const std::vector<std::uint32_t>& frequencies, const PackOptions& options) {
    Code code;
    code.lengths.assign(frequencies.size(), 0);
    std::size_t used = 0, last_used = 0;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) ++used, last_used = s;
    if (used <= 1) {
        const std::size_t symbol = used == 1 ? last_used : 0;
        if (options.single_symbol_forms) {
            code.single = static_cast<int>(symbol);
            return code;
        }
        // A full code of two one-bit symbols, the second never sent.
        code.lengths[symbol] = 1;
        code.lengths[symbol == 0 ? 1 : 0] = 1;
    } else {
        code.lengths = huffman_lengths(frequencies, options.max_code_length);
    }
    code.codes = canonical_codes(code.lengths);
    return code;
}

// Count field, then each length as 3 bits (0 to 6) or 111, (length - 7) 1 bits and a 0; with a
// special index, a 2-bit count of further zero lengths follows the length at that index - 1.
void put_short_code(BitWriter& bits, const Code& code, unsigned count_bits, std::size_t special) {
    constexpr unsigned PLAIN_LENGTH_MAX = 6;
    constexpr unsigned ESCAPE = 7;
    constexpr std::size_t ZERO_COUNT_MAX = 3;
    if (code.single >= 0) {
        bits.put(0, count_bits);
        bits.put(static_cast<std::uint32_t>(code.single), count_bits);
        return;
    }
    std::size_t n = code.lengths.size();
    while (n > 0 && code.lengths[n - 1] == 0) --n;
    bits.put(static_cast<std::uint32_t>(n), count_bits);
    std::size_t i = 0;
    while (i < n) {
        const unsigned len = code.lengths[i++];
        if (len <= PLAIN_LENGTH_MAX) {
            bits.put(len, 3);
        } else {
            bits.put(ESCAPE, 3);
            bits.put(((1u << (len - ESCAPE)) - 1) << 1, len - ESCAPE + 1);
        }
        if (i == special) {
            std::size_t zeros = 0;
            while (zeros < ZERO_COUNT_MAX && i + zeros < n && code.lengths[i + zeros] == 0) ++zeros;
            bits.put(static_cast<std::uint32_t>(zeros), 2);
            i += zeros;
        }
    }
}

// One element of the literal/length code's lengths as sent through the code-length code.
struct LengthToken {
    std::uint8_t symbol;
    std::uint16_t extra;
    std::uint8_t extra_bits;
};

// Code-length symbols: 0 one zero length; 1 and 4 bits: 3 to 18 zeros; 2 and 9 bits: 20 to 531
// zeros; 3 to 18: a length of symbol - 2.
constexpr std::size_t SHORT_RUN_MIN = 3, SHORT_RUN_MAX = 18, LONG_RUN_MIN = 20, LONG_RUN_MAX = 531;
static_assert(LONG_RUN_MAX >= LITERAL_SYMBOLS, "one long run covers any gap in the alphabet");

std::vector<LengthToken> length_tokens(const std::vector<std::uint8_t>& lengths) {
    std::size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    std::vector<LengthToken> tokens;
    std::size_t i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            tokens.push_back({static_cast<std::uint8_t>(lengths[i] + 2), 0, 0});
            ++i;
            continue;
        }
        std::size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        if (run < SHORT_RUN_MIN) {
            for (std::size_t k = 0; k < run; ++k) tokens.push_back({0, 0, 0});
        } else if (run <= SHORT_RUN_MAX) {
            tokens.push_back({1, static_cast<std::uint16_t>(run - SHORT_RUN_MIN), 4});
        } else if (run < LONG_RUN_MIN) {  // 19: one zero, then a run of 18
            tokens.push_back({0, 0, 0});
            tokens.push_back({1, static_cast<std::uint16_t>(SHORT_RUN_MAX - SHORT_RUN_MIN), 4});
        } else {
            tokens.push_back({2, static_cast<std::uint16_t>(run - LONG_RUN_MIN), 9});
        }
    }
    return tokens;
}

// Bit length of a position: 0 for 0, else the index of its top bit + 1.
unsigned position_symbol(std::uint32_t position) { return static_cast<unsigned>(std::bit_width(position)); }

constexpr std::size_t LITERAL_LIMIT = 256;            // symbols below are literal bytes
constexpr std::size_t LENGTH_SYMBOL_OFFSET = 253;     // symbol = match length + 253
constexpr unsigned BLOCK_SIZE_BITS = 16;
constexpr unsigned LITERAL_COUNT_BITS = 9;
constexpr unsigned POSITION_COUNT_BITS = 5;
constexpr unsigned LENGTH_CODE_COUNT_BITS = 5;
constexpr std::size_t LENGTH_CODE_SPECIAL = 3;
constexpr std::size_t NO_SPECIAL = 0;  // i never equals 0 after a length is read
static_assert(LITERAL_LIMIT + MATCH_MAX - MATCH_MIN + 1 == LITERAL_SYMBOLS);
static_assert(LENGTH_SYMBOL_OFFSET + MATCH_MIN == LITERAL_LIMIT);
static_assert(std::bit_width(POSITION_FIELD_MAX) < POSITION_SYMBOLS);
static_assert(LITERAL_SYMBOLS < (1u << LITERAL_COUNT_BITS));
static_assert(LENGTH_CODE_SYMBOLS < (1u << LENGTH_CODE_COUNT_BITS));
static_assert(POSITION_SYMBOLS < (1u << POSITION_COUNT_BITS));
static_assert(BLOCK_SYMBOLS_MAX == 1u << BLOCK_SIZE_BITS);

std::string encode_huffman(const std::vector<LzStep>& steps, const PackOptions& options, PackReport* report) {
    const std::size_t block = options.block_symbols == 0 ? DEFAULT_BLOCK_SYMBOLS : options.block_symbols;
    if (block > BLOCK_SYMBOLS_MAX)
        throw std::invalid_argument("a block holds 1 to 65536 symbols, not " + std::to_string(block));
    if (options.max_code_length < 1 || options.max_code_length > LONGEST_CODE)
        throw std::invalid_argument("codes are 1 to 16 bits long");

    BitWriter bits;
    bits.out.reserve(steps.size() + steps.size() / 2);
    std::vector<std::uint32_t> literal_freq(LITERAL_SYMBOLS), position_freq(POSITION_SYMBOLS),
        length_freq(LENGTH_CODE_SYMBOLS);
    for (std::size_t start = 0; start < steps.size(); start += block) {
        const std::size_t end = std::min(steps.size(), start + block);
        std::fill(literal_freq.begin(), literal_freq.end(), 0);
        std::fill(position_freq.begin(), position_freq.end(), 0);
        std::fill(length_freq.begin(), length_freq.end(), 0);
        for (std::size_t k = start; k < end; ++k) {
            const LzStep& s = steps[k];
            if (s.length == 0) {
                ++literal_freq[s.value];
            } else {
                ++literal_freq[s.length + LENGTH_SYMBOL_OFFSET];
                ++position_freq[position_symbol(s.value)];
            }
        }
        const Code literal_code = make_code(literal_freq, options);
        const Code position_code = make_code(position_freq, options);
        std::vector<LengthToken> tokens;
        if (literal_code.single < 0) tokens = length_tokens(literal_code.lengths);
        for (const LengthToken& t : tokens) ++length_freq[t.symbol];
        const Code length_code = make_code(length_freq, options);

        bits.put(static_cast<std::uint32_t>((end - start) & 0xFFFF), BLOCK_SIZE_BITS);
        put_short_code(bits, length_code, LENGTH_CODE_COUNT_BITS, LENGTH_CODE_SPECIAL);
        if (literal_code.single >= 0) {
            bits.put(0, LITERAL_COUNT_BITS);
            bits.put(static_cast<std::uint32_t>(literal_code.single), LITERAL_COUNT_BITS);
        } else {
            std::size_t n = literal_code.lengths.size();
            while (n > 0 && literal_code.lengths[n - 1] == 0) --n;
            bits.put(static_cast<std::uint32_t>(n), LITERAL_COUNT_BITS);
            for (const LengthToken& t : tokens) {
                length_code.put(bits, t.symbol);
                bits.put(t.extra, t.extra_bits);
            }
        }
        put_short_code(bits, position_code, POSITION_COUNT_BITS, NO_SPECIAL);

        for (std::size_t k = start; k < end; ++k) {
            const LzStep& s = steps[k];
            if (s.length == 0) {
                literal_code.put(bits, s.value);
                continue;
            }
            literal_code.put(bits, s.length + LENGTH_SYMBOL_OFFSET);
            const unsigned j = position_symbol(s.value);
            position_code.put(bits, j);
            if (j > 1) bits.put(s.value - (1u << (j - 1)), j - 1);
        }

        if (report) {
            BlockReport r;
            r.symbols = end - start;
            const auto copy = [](const Code& c, auto& to, int& single) {
                std::copy(c.lengths.begin(), c.lengths.end(), to.begin());
                single = c.single;
            };
            copy(length_code, r.length_code_lengths, r.single_length_code);
            copy(literal_code, r.literal_lengths, r.single_literal);
            copy(position_code, r.position_lengths, r.single_position);
            report->blocks.push_back(r);
        }
    }
    return bits.finish();
}

// ---- Method 4 ---------------------------------------------------------------------------------

constexpr unsigned FAST_LENGTH_ONES_MAX = 7;
constexpr unsigned FAST_POSITION_ONES_MAX = 4;
constexpr unsigned FAST_POSITION_BASE_BITS = 9;
constexpr std::uint32_t FAST_POSITION_BIAS = 512;   // position = 2^(9+k) - 512 + field
static_assert((1u << (FAST_POSITION_BASE_BITS + FAST_POSITION_ONES_MAX + 1)) - FAST_POSITION_BIAS - 1 ==
              FAST_POSITION_MAX);
static_assert((1u << (FAST_LENGTH_ONES_MAX + 1)) - 2 == MATCH_MAX - 2);

// k 1 bits, a 0 when k < max_ones, then the field.
void put_prefixed(BitWriter& bits, unsigned k, unsigned max_ones, std::uint32_t field, unsigned field_bits) {
    bits.put((1u << k) - 1, k);
    if (k < max_ones) bits.put(0, 1);
    bits.put(field, field_bits);
}

std::string encode_fast(const std::vector<LzStep>& steps) {
    BitWriter bits;
    bits.out.reserve(steps.size() + steps.size() / 8);
    constexpr unsigned LITERAL_BITS = 8;
    for (const LzStep& s : steps) {
        if (s.length == 0) {
            bits.put(0, 1);
            bits.put(s.value, LITERAL_BITS);
            continue;
        }
        const std::uint32_t v = s.length - 2;  // 1 to 254
        const unsigned k = std::min(FAST_LENGTH_ONES_MAX, static_cast<unsigned>(std::bit_width(v + 1)) - 1);
        put_prefixed(bits, k, FAST_LENGTH_ONES_MAX, v - ((1u << k) - 1), k);

        const std::uint32_t p = s.value;
        const unsigned pk = std::min(FAST_POSITION_ONES_MAX,
                                     static_cast<unsigned>(std::bit_width((p + FAST_POSITION_BIAS) >> FAST_POSITION_BASE_BITS)) - 1);
        const unsigned field_bits = FAST_POSITION_BASE_BITS + pk;
        put_prefixed(bits, pk, FAST_POSITION_ONES_MAX, p - ((1u << field_bits) - FAST_POSITION_BIAS), field_bits);
    }
    return bits.finish();
}

// Optimal code lengths of at most `limit` bits for weights in ascending order, by package-merge:
// list 0 holds the leaves; each next list merges the leaves with the pairs (packages) of the list
// before. Taking the 2m - 2 lightest items of the last list and following the packages taken back
// down, a leaf's length is the number of lists in which it is taken. The leaves taken from a list
// are always its lightest ones, so counting them is enough.
std::vector<std::uint8_t> limited_lengths(const std::vector<std::uint64_t>& weights, unsigned limit) {
    struct Item {
        std::uint64_t weight;
        bool leaf;
    };
    const std::size_t m = weights.size();
    std::vector<std::vector<Item>> lists(limit);
    for (std::uint64_t w : weights) lists[0].push_back({w, true});
    for (unsigned level = 1; level < limit; ++level) {
        const std::vector<Item>& below = lists[level - 1];
        std::vector<Item>& list = lists[level];
        std::size_t leaf = 0, pair = 0;
        while (leaf < m || pair + 1 < below.size()) {
            const bool take_leaf = pair + 1 >= below.size() ||
                                   (leaf < m && weights[leaf] <= below[pair].weight + below[pair + 1].weight);
            if (take_leaf) {
                list.push_back({weights[leaf++], true});
            } else {
                list.push_back({below[pair].weight + below[pair + 1].weight, false});
                pair += 2;
            }
        }
    }
    std::vector<std::uint8_t> lengths(m, 0);
    std::size_t take = 2 * m - 2;
    for (unsigned level = limit; level-- > 0;) {
        const std::vector<Item>& list = lists[level];
        std::size_t leaves = 0;
        for (std::size_t k = 0; k < take; ++k) leaves += list.at(k).leaf;
        for (std::size_t k = 0; k < leaves; ++k) ++lengths[k];
        take = 2 * (take - leaves);
    }
    return lengths;
}

}  // namespace

std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& frequencies, unsigned max_length) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    std::vector<std::size_t> used;
    for (std::size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) used.push_back(s);
    if (used.empty()) return lengths;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    constexpr unsigned LENGTH_LIMIT = 32;
    if (max_length < 1 || max_length > LENGTH_LIMIT || (std::uint64_t{1} << max_length) < used.size())
        throw std::invalid_argument(std::to_string(used.size()) + " symbols do not fit codes of " +
                                    std::to_string(max_length) + " bits");

    // Huffman's merge with two queues over the leaves in order of weight (then symbol): leaves are
    // nodes 0..m-1, merged nodes m..2m-2 come out in order of weight, the root last. When the
    // deepest leaf is deeper than max_length, package-merge gives the best code within it instead.
    const std::size_t m = used.size();
    std::stable_sort(used.begin(), used.end(),
                     [&](std::size_t a, std::size_t b) { return frequencies[a] < frequencies[b]; });
    std::vector<std::uint64_t> w(2 * m - 1);
    for (std::size_t k = 0; k < m; ++k) w[k] = frequencies[used[k]];
    std::vector<std::size_t> parent(2 * m - 1), depth(2 * m - 1);
    std::size_t leaf = 0, merged = m;
    const auto take = [&](std::size_t next) {
        if (leaf < m && (merged >= next || w[leaf] <= w[merged])) return leaf++;
        return merged++;
    };
    for (std::size_t next = m; next < 2 * m - 1; ++next) {
        const std::size_t a = take(next), b = take(next);
        w[next] = w[a] + w[b];
        parent[a] = parent[b] = next;
    }
    depth[2 * m - 2] = 0;
    std::size_t deepest = 0;
    for (std::size_t k = 2 * m - 2; k-- > 0;) {
        depth[k] = depth[parent[k]] + 1;
        deepest = std::max(deepest, depth[k]);
    }
    if (deepest <= max_length) {
        for (std::size_t k = 0; k < m; ++k) lengths[used[k]] = static_cast<std::uint8_t>(depth[k]);
        return lengths;
    }
    w.resize(m);
    const std::vector<std::uint8_t> limited = limited_lengths(w, max_length);
    for (std::size_t k = 0; k < m; ++k) lengths[used[k]] = limited[k];
    return lengths;
}

std::vector<LzStep> lz_parse(std::string_view data, int method, const PackOptions& options) {
    const std::size_t window = window_of(method);
    const std::size_t max_distance = options.max_distance == 0 ? window : options.max_distance;
    if (max_distance > window)
        throw std::invalid_argument("method " + std::to_string(method) + " reaches at most " +
                                    std::to_string(window) + " bytes back");
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("data too large to pack");

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    std::vector<LzStep> steps;
    steps.reserve(n / 3 + 16);
    if (options.literals_only) {
        for (unsigned char b : data) steps.push_back(literal_step(b));
        return steps;
    }

    MatchFinder finder{bytes, n, max_distance};
    const std::size_t max_chain = options.max_chain == 0 ? DEFAULT_MAX_CHAIN : options.max_chain;
    const bool huffman = method != METHOD_FAST;
    const auto find = [&](std::size_t i, std::size_t better_than, std::size_t& length, std::size_t& distance) {
        length = 0;
        if (i + MATCH_MIN > n) return;
        const std::int32_t candidate = finder.insert(i);
        if (better_than >= LAZY_LENGTH) return;
        finder.longest(i, candidate, better_than, better_than >= GOOD_LENGTH ? max_chain / 4 + 1 : max_chain,
                       length, distance);
        if (huffman && length == MATCH_MIN && distance > FAR_SHORT_MATCH) length = 0;
    };
    // Enters the positions inside a match that has been taken, from..to-1.
    const auto skip = [&](std::size_t from, std::size_t to) {
        for (std::size_t j = from; j < to && j + MATCH_MIN <= n; ++j) finder.insert(j);
    };

    std::size_t i = 0;
    if (!options.lazy) {
        while (i < n) {
            std::size_t length = 0, distance = 0;
            find(i, 0, length, distance);
            if (length >= MATCH_MIN) {
                steps.push_back(match_step(length, distance));
                skip(i + 1, i + length);
                i += length;
            } else {
                steps.push_back(literal_step(bytes[i]));
                ++i;
            }
        }
        return steps;
    }

    // Lazy: the match found at i - 1 (pending) is taken unless the one at i is longer, in which
    // case i - 1 goes out as a literal and the match at i becomes the pending one.
    bool pending = false;
    std::size_t pending_length = 0, pending_distance = 0;
    while (i < n) {
        std::size_t length = 0, distance = 0;
        find(i, pending ? pending_length : 0, length, distance);
        if (pending && pending_length >= MATCH_MIN && length <= pending_length) {
            steps.push_back(match_step(pending_length, pending_distance));
            const std::size_t end = i - 1 + pending_length;
            skip(i + 1, end);
            i = end;
            pending = false;
            continue;
        }
        if (pending) steps.push_back(literal_step(bytes[i - 1]));
        pending = true;
        pending_length = length;
        pending_distance = distance;
        ++i;
    }
    if (pending) steps.push_back(literal_step(bytes[n - 1]));
    return steps;
}

std::string encode_steps(const std::vector<LzStep>& steps, int method, const PackOptions& options, PackReport* report) {
    window_of(method);
    for (const LzStep& s : steps) {
        if (s.length == 0 ? s.value > 0xFF : s.length < MATCH_MIN || s.length > MATCH_MAX)
            throw std::invalid_argument("a step is a literal byte or a match of 3 to 256 bytes");
        if (method == METHOD_FAST && s.length != 0 && s.value > FAST_POSITION_MAX)
            throw std::invalid_argument("method 4 positions go up to 15871, not " + std::to_string(s.value));
    }
    if (method == METHOD_FAST) return encode_fast(steps);
    return encode_huffman(steps, options, report);
}

std::string pack(std::string_view data, int method, const PackOptions& options) {
    if (method == METHOD_STORED) return std::string(data);
    return encode_steps(lz_parse(data, method, options), method, options);
}

std::string garble(std::string_view data, std::string_view password, std::uint8_t modifier) {
    if (password.empty() || password.find('\0') != std::string_view::npos)
        throw std::invalid_argument("a password is 1 or more bytes, none of them 0");
    std::string out(data);
    std::size_t cursor = 0;
    for (char& c : out) {
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^
                              static_cast<std::uint8_t>(modifier + static_cast<std::uint8_t>(password[cursor])));
        if (++cursor == password.size()) cursor = 0;
    }
    return out;
}

Header packed_member(std::string_view name, std::string_view original, int method, const PackOptions& options,
                     std::string_view password, std::uint8_t modifier) {
    Header h;
    h.name = std::string(name);
    if (method < METHOD_STORED || method > METHOD_FAST)
        throw std::invalid_argument("no method " + std::to_string(method) + " (0 to 4)");
    h.method = static_cast<std::uint8_t>(method);
    h.data = pack(original, method, options);
    if (original.size() > 0xFFFFFFFFu) throw std::invalid_argument("original too large for its size field");
    h.original_size = static_cast<std::uint32_t>(original.size());
    h.file_crc = crc32(original);
    if (!password.empty()) {
        h.data = garble(h.data, password, modifier);
        h.garbled = true;
        h.password_modifier = modifier;
    }
    return h;
}

}  // namespace okutest
