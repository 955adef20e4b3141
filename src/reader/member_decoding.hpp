// Decoding a member's data from the archive: from the buffered archive stream (the program's own
// loop), or by position from a descriptor (pread: several members of one archive at once).
//
// Internal to the reader and to the program's own member code; a program that only reads archives
// uses reader/reader.hpp. The decoders themselves are decode/decoder.hpp; this adds where the
// bytes come from and which members have data for them. Nothing prints or throws; a callback's
// exception passes through.
#pragma once

#include <cstdint>
#include <string_view>

#include "decode/decoder.hpp"
#include "format/records.hpp"
#include "platform/file.hpp"

namespace oku::reader {

// Highest min_version this reader decodes, and the highest method.
constexpr uint8_t SUPPORTED_VERSION = 3;
constexpr uint16_t HIGHEST_METHOD = 4;
// The fast method did not exist in the archiver's first version: its method 4 is unknown.
constexpr uint8_t FIRST_ARCHIVER_VERSION = 1;

// A member whose data the decoders take: a binary or text file of a known method.
bool has_data(const HeaderRecord& h);

// The decoder's parameters of the member whose first data byte is at data_position (no diagnostic
// chunks).
MemberParams member_params(const HeaderRecord& h, std::string_view password, int64_t data_position);

// Decodes from the stream, which stands at the member's first data byte; afterwards it stands
// where the decoder stopped reading (the result's unread bytes are still ahead of it).
oku::DecodeResult decode_from_stream(DecodeWorkspace& ws, const MemberParams& p, platform::File& stream, BlockSink sink);

// Decodes by position from the descriptor, starting at p.data_position; read receives the count
// of bytes the decoder read.
oku::DecodeResult decode_at(DecodeWorkspace& ws, const MemberParams& p, int fd, BlockSink sink, uint32_t& read);

}  // namespace oku::reader
