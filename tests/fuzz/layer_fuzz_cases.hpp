// The fuzz cases of the layers that stand alone: the stored copy, the LZ/Huffman decoder and the
// fast decoder on raw streams, and the basic header parser on raw bytes. Each turns arbitrary
// bytes into one run and checks what must hold for every input; it returns "" when all holds, or
// what went wrong. The fuzz targets abort on a non-empty answer; layer_fuzz_regressions_test.cpp
// replays the inputs kept in layer-regressions/ through the same functions.
//
// Decoder input: 8 bytes of parameters, then the bytes of the archive file from the member's
// first data byte on.
//   byte 0    bit 0 garbled, bits 1-2 the password (one of four), bit 3 the file ends before
//             compressed_size (else compressed_size ends before the file), bits 4-7 the block
//             after which the sink asks to stop (0: never)
//   bytes 1-3 original_size, little-endian: with bits 2-4 of byte 3 all set (LARGE_SIZE_MARK) the
//             low 18 bits (at most 256 KiB - 1), else the low 12 bits (at most 4 KiB - 1). Most
//             inputs so decode a few KiB, which keeps the three runs of each input quick, and
//             one in eight can reach the block flushes and the window's wrap-around.
//   byte 4    password_modifier
//   byte 5    how far compressed_size lies from the end of the file
//   byte 6    stored copy: bit 0 diagnostic chunks, bits 1-7 the tail number N
//   byte 7    stored copy: data_position modulo 4096, in units of 16 (plus 4095 when 255)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.hpp"
#include "format/header.hpp"
#include "reference/decoders.hpp"

namespace okufuzz {

// Decoder input: the bits of byte 3 that give an original_size of up to 18 bits.
constexpr uint8_t LARGE_SIZE_MARK = 0x1C;
constexpr uint32_t LARGE_SIZE_MASK = 0x3FFFF;
constexpr uint32_t SMALL_SIZE_MASK = 0xFFF;

struct DecodeRun {
    oku::DecodeResult result;
    std::string bytes;
    std::vector<std::pair<char, uint32_t>> events;
    std::size_t delivered = 0;
    std::string fault;  // a broken promise of the interface
};

struct DecodeCase {
    oku::MemberParams params;
    std::string_view file;
    std::size_t stop_after = 0;
};

inline bool parse_decode_case(const uint8_t* data, std::size_t size, uint8_t method, DecodeCase& c) {
    constexpr std::size_t PARAMETER_BYTES = 8;
    if (size < PARAMETER_BYTES) return false;
    static const char* const PASSWORDS[] = {"a", "secret", "Kennwort!", "\xE9t\xE9"};
    oku::MemberParams& p = c.params;
    p.method = method;
    p.garbled = data[0] & 1;
    p.password = PASSWORDS[(data[0] >> 1) & 3];
    const bool large = (data[3] & LARGE_SIZE_MARK) == LARGE_SIZE_MARK;
    p.original_size = (data[1] | data[2] << 8 | data[3] << 16) & (large ? LARGE_SIZE_MASK : SMALL_SIZE_MASK);
    p.password_modifier = data[4];
    c.file = std::string_view(reinterpret_cast<const char*>(data + PARAMETER_BYTES), size - PARAMETER_BYTES);
    const std::size_t shift = data[5];
    if (data[0] & 8) {
        p.compressed_size = static_cast<uint32_t>(c.file.size() + shift);
    } else {
        p.compressed_size = static_cast<uint32_t>(c.file.size() - std::min(shift, c.file.size()));
    }
    p.diagnostic_chunks = data[6] & 1;
    p.diagnostic_tail = data[6] >> 1;
    p.data_position = data[7] == 255 ? 4095 : data[7] * 16;
    c.stop_after = data[0] >> 4;
    return true;
}

// The case's file as the decoders' source, counting into run what it gives; at is the place reached.
inline auto case_source(const DecodeCase& c, std::size_t& at, DecodeRun& run) {
    return [&c, &at, &run](uint8_t* dst, std::size_t n) {
        const std::size_t got = std::min(n, c.file.size() - at);
        std::memcpy(dst, c.file.data() + at, got);
        at += got;
        run.delivered += got;
        return got;
    };
}

enum class Which { Stored, LzHuffman, Fast, LzHuffmanPortable, FastPortable, LzHuffmanReference, FastReference };

inline DecodeRun run_decode(Which which, const DecodeCase& c, oku::DecodeWorkspace& ws) {
    DecodeRun run;
    std::size_t at = 0;
    const auto source = case_source(c, at, run);
    std::size_t blocks = 0;
    auto block = [&](std::span<const uint8_t> b) {
        if (b.empty() || b.size() > oku::MAX_BLOCK_SIZE) run.fault = "a block of " + std::to_string(b.size()) + " bytes";
        run.events.push_back({'b', static_cast<uint32_t>(b.size())});
        run.bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return c.stop_after == 0 || ++blocks < c.stop_after;
    };
    auto progress = [&](uint32_t n) { run.events.push_back({'p', n}); };
    oku::BlockSink sink{block, progress};
    switch (which) {
    case Which::Stored: run.result = oku::copy_stored(ws, c.params, source, sink); break;
    case Which::LzHuffman: run.result = oku::decode_lz_huffman(ws, c.params, source, sink); break;
    case Which::Fast: run.result = oku::decode_fast(ws, c.params, source, sink); break;
    case Which::LzHuffmanPortable: run.result = oku::decode_lz_huffman_portable(ws, c.params, source, sink); break;
    case Which::FastPortable: run.result = oku::decode_fast_portable(ws, c.params, source, sink); break;
    case Which::LzHuffmanReference: run.result = oku::decode_lz_huffman_reference(c.params, source, sink); break;
    case Which::FastReference: run.result = oku::decode_fast_reference(c.params, source, sink); break;
    }
    if (run.delivered + run.result.unread != c.params.compressed_size) run.fault = "unread does not match what was read";
    if (run.result.remaining > c.params.compressed_size) run.fault = "remaining above compressed_size";
    return run;
}

// decode_member_into on the case, the buffer exactly as large as it asks for (events stay empty).
inline DecodeRun run_flat(const DecodeCase& c, oku::DecodeWorkspace& ws, bool portable) {
    DecodeRun run;
    std::size_t at = 0;
    const auto source = case_source(c, at, run);
    std::vector<uint8_t> out(oku::flat_output_size(c.params));
    std::size_t written = 0;
    run.result = portable ? oku::decode_member_into_portable(ws, c.params, source, out, written)
                          : oku::decode_member_into(ws, c.params, source, out, written);
    if (written > out.size()) {
        run.fault = "written past the buffer";
        return run;
    }
    run.bytes.assign(reinterpret_cast<const char*>(out.data()), written);
    return run;
}

// Unless the sink stops, both builds of the flat output give what the sink's run gave.
inline std::string check_flat(const DecodeCase& c, oku::DecodeWorkspace& ws, const DecodeRun& sink_run) {
    if (c.stop_after != 0) return "";
    for (bool portable : {false, true}) {
        const DecodeRun flat = run_flat(c, ws, portable);
        if (!flat.fault.empty()) return "flat output: " + flat.fault;
        if (flat.result.status != sink_run.result.status || flat.result.remaining != sink_run.result.remaining ||
            flat.result.unread != sink_run.result.unread || flat.delivered != sink_run.delivered ||
            flat.bytes != sink_run.bytes)
            return portable ? "the flat output's baseline build differs from the sink's run" : "the flat output differs from the sink's run";
    }
    return "";
}

// A packed decoder against its baseline build and its reference: they must agree in full, and
// the output must stay within original_size plus one match.
inline std::string check_packed(const uint8_t* data, std::size_t size, uint8_t method) {
    DecodeCase c;
    if (!parse_decode_case(data, size, method, c)) return "";
    static oku::DecodeWorkspace ws;
    const bool lz = method != 4;
    const DecodeRun fast = run_decode(lz ? Which::LzHuffman : Which::Fast, c, ws);
    const DecodeRun ref = run_decode(lz ? Which::LzHuffmanReference : Which::FastReference, c, ws);
    const DecodeRun portable = run_decode(lz ? Which::LzHuffmanPortable : Which::FastPortable, c, ws);
    if (portable.result.status != fast.result.status || portable.result.remaining != fast.result.remaining ||
        portable.result.unread != fast.result.unread || portable.events != fast.events || portable.bytes != fast.bytes)
        return "the baseline build differs";
    if (!fast.fault.empty()) return "fast decoder: " + fast.fault;
    if (!ref.fault.empty()) return "reference: " + ref.fault;
    if (fast.result.status != ref.result.status) return "status differs";
    if (fast.result.remaining != ref.result.remaining) return "remaining differs";
    if (fast.events != ref.events) return "progress reports or blocks differ";
    if (fast.bytes != ref.bytes) return "decoded bytes differ";
    if (fast.bytes.size() > uint64_t{c.params.original_size} + 255) return "output past original_size plus one match";
    if (fast.result.status == oku::DecodeStatus::Done && fast.bytes.size() < c.params.original_size)
        return "done before original_size";
    if (!lz && fast.result.status == oku::DecodeStatus::BadTable) return "method 4 has no bad tables";
    if (fast.result.status == oku::DecodeStatus::InputEnded) return "packed data never meets the end of the file";
    if (fast.result.status == oku::DecodeStatus::DataRanOut) {
        // Given up where a full block was complete or at the end: only full blocks went out.
        if (fast.result.remaining != 0) return "data ran out with bytes left";
        for (const auto& [kind, value] : fast.events)
            if (kind == 'b' && value != oku::DICTIONARY_SIZE) return "data ran out after a partial block";
    }
    return check_flat(c, ws, fast);
}

// The stored copy: the bytes handed on are the file's, garble-decrypted, chunk after chunk.
inline std::string check_stored(const uint8_t* data, std::size_t size) {
    DecodeCase c;
    if (!parse_decode_case(data, size, 0, c)) return "";
    static oku::DecodeWorkspace ws;
    const DecodeRun run = run_decode(Which::Stored, c, ws);
    if (!run.fault.empty()) return run.fault;
    std::string want(c.file.substr(0, std::min<std::size_t>(c.file.size(), c.params.compressed_size)));
    want.resize(run.bytes.size() <= want.size() ? run.bytes.size() : want.size());
    if (run.bytes.size() > want.size()) return "more bytes than the member holds";
    if (c.params.garbled) {
        const std::string_view pw = c.params.password;
        for (std::size_t i = 0; i < want.size(); ++i)
            want[i] = static_cast<char>(want[i] ^ static_cast<char>(c.params.password_modifier + pw[i % pw.size()]));
    }
    if (run.bytes != want) return "bytes differ from the file's";
    const uint32_t taken = c.params.compressed_size - run.result.remaining;
    if (run.bytes.size() != taken) return "remaining does not match the bytes handed on";
    switch (run.result.status) {
    case oku::DecodeStatus::Done:
        if (run.result.remaining != 0) return "done with bytes left";
        break;
    case oku::DecodeStatus::InputEnded:
        if (c.file.size() >= c.params.compressed_size) return "input ended inside the file";
        break;
    case oku::DecodeStatus::Stopped:
        if (c.stop_after == 0) return "stopped unasked";
        break;
    default: return "unexpected status";
    }
    return check_flat(c, ws, run);
}

// The basic header parser: any bytes, never a read outside them, a record within its limits.
inline std::string check_header(const uint8_t* data, std::size_t size) {
    // Exactly the given bytes in a buffer of their own, so that the sanitizers see any overread.
    std::vector<uint8_t> bytes(data, data + size);
    oku::HeaderRecord rec;
    const oku::HeaderParse r = oku::parse_basic_header(bytes.data(), bytes.size(), rec);
    if (r != oku::HeaderParse::Ok) return "";
    if (rec.name.size() > oku::NAME_MAX_CHARS) return "name longer than kept";
    if (rec.comment.size() > oku::COMMENT_MAX_CHARS) return "comment longer than kept";
    if (rec.entry_name_position > rec.name.size()) return "entry_name_position past the name";
    if (rec.name.find('\0') != std::string::npos) return "a NUL inside the name";
    if (rec.comment.find('\0') != std::string::npos) return "a NUL inside the comment";
    if (!(rec.flags & oku::FLAG_CONTINUED) && rec.extended_position != 0) return "extended_position without the flag";
    if (size < oku::FIXED_FIELDS_SIZE) return "accepted a header shorter than its fixed fields";
    return "";
}

}  // namespace okufuzz
