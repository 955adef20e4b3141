// decode_member: the workspace's lifetime and the dispatch by method.
#include <new>

#include "decode/decoder.hpp"
#include "decode/workspace.hpp"

namespace oku {

DecodeWorkspace::DecodeWorkspace() = default;
DecodeWorkspace::~DecodeWorkspace() = default;
DecodeWorkspace::DecodeWorkspace(DecodeWorkspace&&) noexcept = default;
DecodeWorkspace& DecodeWorkspace::operator=(DecodeWorkspace&&) noexcept = default;

bool prepare_workspace(DecodeWorkspace& ws) {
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
        r.remaining = p.compressed_size;
        r.unread = p.compressed_size;
        return r;
    }
    }
}

}  // namespace oku
