// decode_member and decode_member_into: the workspace's lifetime and the dispatch by method.
#include <new>

#include "decode/decoder.hpp"
#include "decode/workspace.hpp"

namespace oku {

// The defaulted special members are defined here, where workspace.hpp makes DecodeBuffers
// complete, because the unique_ptr's destructor and move assignment need the full type.
DecodeWorkspace::DecodeWorkspace() = default;
DecodeWorkspace::~DecodeWorkspace() = default;
DecodeWorkspace::DecodeWorkspace(DecodeWorkspace&&) noexcept = default;
DecodeWorkspace& DecodeWorkspace::operator=(DecodeWorkspace&&) noexcept = default;

bool prepare_workspace(DecodeWorkspace& ws) {
    // Buffers from an earlier member are kept as they are; nothrow new gives a null pointer
    // instead of throwing, which becomes the false result.
    if (!ws.buffers) ws.buffers.reset(new (std::nothrow) DecodeBuffers);
    return ws.buffers != nullptr;
}

DecodeResult decode_member(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    switch (p.method) {
    case 0: return copy_stored(ws, p, in, sink);
    case 1:
    case 2:
    case 3: return decode_lz_huffman(ws, p, in, sink);
    case 4: return decode_fast(ws, p, in, sink);
    default: {
        // Nothing is decoded; the caller passes over the member's data.
        DecodeResult r;
        // Both counts are the whole data, so the caller skips every byte of an unknown method's
        // member.
        r.remaining = p.compressed_size;
        r.unread = p.compressed_size;
        return r;
    }
    }
}

std::size_t flat_output_size(const MemberParams& p) {
    // Stored members hand on their data bytes, so the buffer follows compressed_size, not
    // original_size.
    if (p.method == 0) return p.compressed_size;
    // For example, original_size 1000 needs 1000 + 288 = 1288 bytes.
    if (p.method <= 4) return std::size_t{p.original_size} + FLAT_OUTPUT_SLACK;
    return 0;
}

namespace {

DecodeResult decode_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                         std::size_t& written, bool portable) {
    written = 0;
    // The size check comes before any read, so an undersized buffer leaves the source untouched
    // and reports every byte as remaining and unread.
    if (out.size() < flat_output_size(p)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    switch (p.method) {
    case 0: return copy_stored_into(ws, p, in, out, written);
    case 1:
    case 2:
    case 3: return decode_lz_huffman_into(ws, p, in, out, written, portable);
    case 4: return decode_fast_into(ws, p, in, out, written, portable);
    default: {
        DecodeResult r;
        r.remaining = p.compressed_size;
        r.unread = p.compressed_size;
        return r;
    }
    }
}

}  // namespace

DecodeResult decode_member_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                                std::size_t& written) {
    // portable false lets the packed decoders pick the extended build when the processor has it.
    return decode_into(ws, p, in, out, written, false);
}

DecodeResult decode_member_into_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in,
                                         std::span<uint8_t> out, std::size_t& written) {
    return decode_into(ws, p, in, out, written, true);
}

}  // namespace oku
