// Running a decoder in a test: the member's bytes come from a string standing for the archive file
// from the member's first data byte to its end, and everything the decoder hands on is recorded in
// order (progress reports and blocks), with the bytes decoded and what was read.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.hpp"
#include "reference/decoders.hpp"

namespace okutest {

enum class Decoder { Member, Stored, LzHuffman, Fast, LzHuffmanPortable, FastPortable, LzHuffmanReference, FastReference };

struct Event {
    char kind;       // 'p' progress, 'b' block
    uint32_t value;  // the count reported, or the block's size
    bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) { return os << e.kind << e.value; }

inline std::ostream& operator<<(std::ostream& os, oku::DecodeStatus s) {
    static const char* const NAMES[] = {"Done", "Stopped", "BadTable", "InputEnded", "DataRanOut", "OutOfMemory"};
    return os << NAMES[static_cast<int>(s)];
}

struct Decoded {
    oku::DecodeResult result;
    std::string bytes;          // every byte handed on, in order
    std::vector<Event> events;  // progress reports and block sizes, in order
    std::size_t source_read = 0;  // bytes the source gave
    std::size_t source_calls = 0;
    std::vector<std::size_t> read_sizes;  // the size asked for in each source call
};

struct RunOptions {
    std::size_t stop_after_blocks = SIZE_MAX;  // the sink answers false to this block (from 1)
};

// The member's data as the decoders' source, counting its calls and the bytes it gives into d; at
// is the place reached.
inline auto counting_source(Decoded& d, std::string_view file, std::size_t& at) {
    return [&d, file, &at](uint8_t* dst, std::size_t n) {
        ++d.source_calls;
        d.read_sizes.push_back(n);
        const std::size_t got = std::min(n, file.size() - at);
        std::memcpy(dst, file.data() + at, got);
        at += got;
        d.source_read += got;
        return got;
    };
}

inline Decoded run_decoder(Decoder which, const oku::MemberParams& p, std::string_view file, RunOptions options = {},
                           oku::DecodeWorkspace* workspace = nullptr) {
    Decoded d;
    std::size_t at = 0;
    auto source = counting_source(d, file, at);
    std::size_t blocks = 0;
    auto block = [&](std::span<const uint8_t> b) {
        d.events.push_back({'b', static_cast<uint32_t>(b.size())});
        d.bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return ++blocks < options.stop_after_blocks;
    };
    auto progress = [&](uint32_t n) { d.events.push_back({'p', n}); };
    oku::BlockSink sink{block, progress};
    oku::DecodeWorkspace own;
    oku::DecodeWorkspace& ws = workspace ? *workspace : own;
    switch (which) {
    case Decoder::Member: d.result = oku::decode_member(ws, p, source, sink); break;
    case Decoder::Stored: d.result = oku::copy_stored(ws, p, source, sink); break;
    case Decoder::LzHuffman: d.result = oku::decode_lz_huffman(ws, p, source, sink); break;
    case Decoder::Fast: d.result = oku::decode_fast(ws, p, source, sink); break;
    case Decoder::LzHuffmanPortable: d.result = oku::decode_lz_huffman_portable(ws, p, source, sink); break;
    case Decoder::FastPortable: d.result = oku::decode_fast_portable(ws, p, source, sink); break;
    case Decoder::LzHuffmanReference: d.result = oku::decode_lz_huffman_reference(p, source, sink); break;
    case Decoder::FastReference: d.result = oku::decode_fast_reference(p, source, sink); break;
    }
    return d;
}

// Runs decode_member_into (or its baseline build) with a buffer of exactly flat_output_size bytes
// (so that the sanitizers see a write past it), filled with a pattern first (so that a byte not
// written shows); bytes holds what it wrote, events stay empty.
inline Decoded run_flat(const oku::MemberParams& p, std::string_view file, bool portable,
                        oku::DecodeWorkspace* workspace = nullptr) {
    Decoded d;
    std::size_t at = 0;
    auto source = counting_source(d, file, at);
    std::vector<uint8_t> out(oku::flat_output_size(p), 0xA5);
    std::size_t written = SIZE_MAX;
    oku::DecodeWorkspace own;
    oku::DecodeWorkspace& ws = workspace ? *workspace : own;
    d.result = portable ? oku::decode_member_into_portable(ws, p, source, out, written)
                        : oku::decode_member_into(ws, p, source, out, written);
    if (written > out.size()) {
        ADD_FAILURE() << "written " << written << " past the buffer of " << out.size();
        return d;
    }
    d.bytes.assign(reinterpret_cast<const char*>(out.data()), written);
    return d;
}

// Both builds of decode_member_into agree with a sink's run of the same member (one that never
// stops): the same bytes, result and reads.
inline void expect_flat_agrees(const Decoded& sink_run, const oku::MemberParams& p, std::string_view file) {
    for (bool portable : {false, true}) {
        const Decoded flat = run_flat(p, file, portable);
        const char* const build = portable ? "flat output, baseline build" : "flat output";
        EXPECT_EQ(flat.result.status, sink_run.result.status) << build;
        EXPECT_EQ(flat.result.remaining, sink_run.result.remaining) << build;
        EXPECT_EQ(flat.result.unread, sink_run.result.unread) << build;
        EXPECT_EQ(flat.source_read, sink_run.source_read) << build;
        EXPECT_EQ(flat.bytes.size(), sink_run.bytes.size()) << build;
        EXPECT_TRUE(flat.bytes == sink_run.bytes) << build << ": the bytes differ";
    }
}

inline oku::MemberParams packed(uint8_t method, std::string_view stream, uint32_t original_size) {
    oku::MemberParams p;
    p.method = method;
    p.compressed_size = static_cast<uint32_t>(stream.size());
    p.original_size = original_size;
    return p;
}

}  // namespace okutest

namespace okutest {

// Runs the fast decoder, its baseline build and its reference on the same member and checks that
// they agree (the reference on everything but unread, as it reads nothing ahead), and, unless the
// sink stops, that the flat output agrees with them; returns the fast decoder's run.
inline Decoded decode_checked(const oku::MemberParams& p, std::string_view file, RunOptions options = {}) {
    const bool lz = p.method != 4;
    const Decoded fast = run_decoder(lz ? Decoder::LzHuffman : Decoder::Fast, p, file, options);
    const Decoded portable = run_decoder(lz ? Decoder::LzHuffmanPortable : Decoder::FastPortable, p, file, options);
    EXPECT_EQ(fast.result.status, portable.result.status);
    EXPECT_EQ(fast.result.remaining, portable.result.remaining);
    EXPECT_EQ(fast.result.unread, portable.result.unread);
    EXPECT_EQ(fast.events, portable.events);
    EXPECT_TRUE(fast.bytes == portable.bytes) << "the baseline build decodes other bytes";
    const Decoded ref = run_decoder(lz ? Decoder::LzHuffmanReference : Decoder::FastReference, p, file, options);
    EXPECT_EQ(fast.result.status, ref.result.status);
    EXPECT_EQ(fast.result.remaining, ref.result.remaining);
    EXPECT_EQ(fast.events, ref.events);
    EXPECT_TRUE(fast.bytes == ref.bytes) << "decoded bytes differ";
    EXPECT_EQ(fast.source_read + fast.result.unread, p.compressed_size);
    EXPECT_EQ(ref.source_read + ref.result.unread, p.compressed_size);
    if (options.stop_after_blocks == SIZE_MAX) expect_flat_agrees(fast, p, file);
    return fast;
}

}  // namespace okutest
