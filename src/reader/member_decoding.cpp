// The member's data as the decoders' byte source.
#include "reader/member_decoding.hpp"

namespace oku::reader {

bool has_data(const HeaderRecord& h) {
    return (h.file_type == TYPE_BINARY || h.file_type == TYPE_TEXT) && h.method <= HIGHEST_METHOD;
}

// The method is narrowed to 8 bits; when has_data holds it is at most 4, so the narrowing keeps
// its value.
MemberParams member_params(const HeaderRecord& h, std::string_view password, int64_t data_position) {
    MemberParams p;
    p.method = static_cast<uint8_t>(h.method);
    p.compressed_size = h.compressed_size;
    p.original_size = h.original_size;
    p.garbled = h.is_garbled;
    p.password_modifier = h.password_modifier;
    p.password = password;
    p.data_position = data_position;
    return p;
}

oku::DecodeResult decode_from_stream(DecodeWorkspace& ws, const MemberParams& p, platform::File& stream, BlockSink sink) {
    // Each call reads from the stream's current position, so the decoder's bytes come in order
    // from wherever the stream stands.
    const auto source = [&stream](uint8_t* dst, std::size_t n) { return platform::read_bytes(stream, dst, n); };
    return decode_member(ws, p, source, sink);
}

// The source keeps its own offset as data_position plus the bytes read so far, so the descriptor's
// file offset is never used. For example, 4096 bytes read from 1000 put the next read at 5096.
oku::DecodeResult decode_at(DecodeWorkspace& ws, const MemberParams& p, int fd, BlockSink sink, uint32_t& read) {
    read = 0;
    const auto source = [&](uint8_t* dst, std::size_t n) {
        const std::size_t got = platform::read_at(fd, p.data_position + read, dst, n);
        read += static_cast<uint32_t>(got);
        return got;
    };
    return decode_member(ws, p, source, sink);
}

}  // namespace oku::reader
