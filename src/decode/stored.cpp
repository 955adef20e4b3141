// Method 0, the stored copy: the member's bytes go to the sink unchanged (garble-decrypted when
// garbled), in chunks read into the workspace's window; or, for decode_member_into, in the same
// chunks straight into the caller's buffer.
//
// Chunks: the first ends at the next 4096-byte boundary of the archive file, so that every later
// read is aligned, and later ones are 28672 bytes; none is larger than what the member has left.
// In the diagnostic mode every chunk is 32768 bytes, unaligned, and with a tail number N > 0 a
// 32768-byte chunk becomes 4096 bytes once (N + 1) * 32768 exceeds what is left. Garbled chunks
// are decrypted in every mode.
//
// Guarantees: a chunk is handed on only when it was read whole; a short read ends the copy with
// InputEnded and remaining still counting that chunk.
#include <algorithm>

#include "decode/decoder.hpp"
#include "decode/garble.hpp"
#include "decode/workspace.hpp"

namespace oku {

namespace {

// The copy, chunk by chunk: buffer(copied) gives where the next chunk is read, deliver(copied, chunk)
// hands it on (false: stop).
template <class Buffer, class Deliver>
DecodeResult copy_chunks(const MemberParams& p, ByteSource in, BlockSink* sink, Buffer buffer, Deliver deliver) {
    const uint32_t size = p.compressed_size;
    GarbleState garble = make_garble(p.garbled, p.password_modifier, p.password);

    uint32_t remaining = size, delivered = 0, copied = 0;
    if (sink) sink->progress(0);

    const std::size_t full_chunk = p.diagnostic_chunks ? DIAGNOSTIC_CHUNK_SIZE : STORED_CHUNK_SIZE;
    std::size_t chunk = full_chunk;
    if (!p.diagnostic_chunks) {
        const int64_t alignment = static_cast<int64_t>(STORED_ALIGNMENT);
        chunk = static_cast<std::size_t>(alignment - ((p.data_position % alignment) + alignment) % alignment);
    }
    while (remaining > 0) {
        chunk = std::min<std::size_t>(chunk, remaining);
        if (p.diagnostic_chunks && p.diagnostic_tail > 0 && chunk == DIAGNOSTIC_CHUNK_SIZE &&
            (uint64_t{p.diagnostic_tail} + 1) * DIAGNOSTIC_CHUNK_SIZE > remaining)
            chunk = DIAGNOSTIC_TAIL_CHUNK_SIZE;
        uint8_t* const chunk_buffer = buffer(copied);
        const std::size_t got = in(chunk_buffer, chunk);
        delivered += static_cast<uint32_t>(got);
        if (got < chunk) return {DecodeStatus::InputEnded, remaining, size - delivered};
        garble_decrypt(garble, chunk_buffer, chunk);
        copied += static_cast<uint32_t>(chunk);
        if (sink) sink->progress(copied);
        remaining -= static_cast<uint32_t>(chunk);
        if (!deliver(chunk_buffer, chunk)) return {DecodeStatus::Stopped, remaining, size - delivered};
        chunk = full_chunk;
    }
    return {DecodeStatus::Done, 0, size - delivered};
}

}  // namespace

DecodeResult copy_stored(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink) {
    if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    uint8_t* const chunk_buffer = ws.buffers->window.data();
    ws.buffers->history_zero = false;  // the chunks are read where the packed members keep their history
    return copy_chunks(
        p, in, &sink, [chunk_buffer](uint32_t) { return chunk_buffer; },
        [&sink](const uint8_t* chunk, std::size_t n) { return sink.block(std::span<const uint8_t>(chunk, n)); });
}

DecodeResult copy_stored_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                              std::size_t& written) {
    // The window is not needed, but the workspace is asked for as the window path asks for it, so
    // that both give OutOfMemory alike.
    written = 0;
    if (!prepare_workspace(ws)) return {DecodeStatus::OutOfMemory, p.compressed_size, p.compressed_size};
    uint8_t* const base = out.data();
    return copy_chunks(
        p, in, nullptr, [base](uint32_t copied) { return base + copied; },
        [&written](const uint8_t*, std::size_t n) {
            written += n;
            return true;
        });
}

}  // namespace oku
