// Decoding one member's data: the stored copy (method 0), the LZ/Huffman decoder (methods 1 to 3)
// and the fast decoder (method 4), behind one entry point, decode_member.
//
// Stands alone: bytes come in through a ByteSource that stands at the member's first data byte,
// decoded bytes go out block by block through a BlockSink (or, through decode_member_into, straight
// into one buffer of the caller's), and what happened comes back as a DecodeResult. Nothing here prints, waits, polls, throws or knows about the run; an exception
// thrown by a callback passes through, and no resource is then held outside the workspace.
//
// The member's byte stream as the packed decoders see it: the first compressed_size bytes come
// from the source (bytes past the end of the archive file read as 0xFF), every byte after them is
// 0. For a garbled member every byte of that stream, fillers included, is XORed with
// (password_modifier + password[cursor]) mod 256, the cursor starting at the first password
// character for every member and wrapping at the password's end.
//
// Guarantees, for every input: every read and write stays inside the workspace's buffers and
// tables, every loop ends (a member's output is bounded by original_size plus one match), a
// broken code table is reported as BadTable, never decoded on, and a packed member that has taken
// more than PACKED_DATA_ALLOWANCE bytes beyond compressed_size is given up as DataRanOut at its
// next full block or at its end, so that a few bytes of data declared as gigabytes do not decode
// to gigabytes of filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "decode/function_ref.hpp"

namespace oku {

// Sliding dictionary of the packed methods; also the size of every full output block.
constexpr std::size_t DICTIONARY_SIZE = 26624;
// Chunk of the stored copy after the first, aligned one.
constexpr std::size_t STORED_CHUNK_SIZE = 28672;
// The stored copy's reads after the first start on multiples of this archive offset.
constexpr std::size_t STORED_ALIGNMENT = 4096;
// Chunk of the stored copy in the diagnostic mode (-h letter '+').
constexpr std::size_t DIAGNOSTIC_CHUNK_SIZE = 32768;
// Smaller chunk that the diagnostic mode switches to near the end of a large member.
constexpr std::size_t DIAGNOSTIC_TAIL_CHUNK_SIZE = 4096;
// Largest block handed to a sink.
constexpr std::size_t MAX_BLOCK_SIZE = DIAGNOSTIC_CHUNK_SIZE;
// Room a buffer for decode_member_into needs behind a packed member's original_size: the last
// match is written whole, and match copies write up to 31 bytes past their end.
constexpr std::size_t FLAT_OUTPUT_SLACK = 256 + 32;
// Bytes a packed decoder may take beyond compressed_size (by the count of DecodeResult::remaining)
// before it gives the member up. A good member takes at most 2 more, the 16 bits loaded ahead at
// its start; the rest is margin. Past compressed_size the stream is only filler, so decoding on
// would only turn it into output, up to an original_size the archive may declare as 4 GiB.
constexpr uint32_t PACKED_DATA_ALLOWANCE = 64;

// Reads up to n bytes of the archive at its current position into dst; returns how many arrived
// (fewer only at the end of the file).
using ByteSource = FunctionRef<std::size_t(uint8_t* dst, std::size_t n)>;

struct BlockSink {
    // Each block of decoded bytes, in order (1 to 32768 bytes). true: go on; false: stop decoding
    // this member. The bytes stay valid only during the call.
    FunctionRef<bool(std::span<const uint8_t>)> block;
    // Called with 0 when a member's decoding starts (methods 0 to 4), then with the count of bytes
    // copied after each stored chunk (before that chunk's block call) and with the count of bytes
    // decoded before each full-dictionary block of a packed member (not before the last, partial
    // block). A match that runs across a block's end is counted whole in that count.
    FunctionRef<void(uint32_t)> progress;
};

struct MemberParams {
    uint8_t method = 0;             // 0 stored, 1-3 LZ/Huffman, 4 fast; others: nothing done
    uint32_t compressed_size = 0;
    uint32_t original_size = 0;
    bool garbled = false;
    uint8_t password_modifier = 0;
    std::string_view password;      // non-empty when garbled (an empty one acts as one NUL character)
    int64_t data_position = 0;      // archive offset of the member's first data byte
    bool diagnostic_chunks = false; // -h letter '+': 32768-byte chunks, no alignment
    uint32_t diagnostic_tail = 0;   // its number N (0 when none)
};

enum class DecodeStatus {
    Done,         // the member was decoded to its end (its verdict is still the caller's CRC check)
    Stopped,      // the sink asked to stop
    BadTable,     // a broken code table (or a position beyond the dictionary) in methods 1-3:
                  // the member was abandoned and its unfinished block not handed on
    InputEnded,   // the stored copy met the end of the archive file (the packed decoders read
                  // filler there instead); the chunk cut short was not handed on and still counts
                  // in remaining
    DataRanOut,   // a packed member had taken more than PACKED_DATA_ALLOWANCE bytes beyond
                  // compressed_size when a full block was complete, or at its end: the member was
                  // abandoned and that block not handed on (remaining is 0)
    OutOfMemory,  // the workspace could not be allocated: nothing was read or handed on
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Done;
    // The member's packed bytes not taken: compressed_size minus ceil((16 + consumed bits) / 8)
    // for the packed methods, minus the chunks copied for method 0; never below 0. 0 means all
    // taken, which a good member needs.
    uint32_t remaining = 0;
    // Bytes of the member's data not read from the source; the caller moves the archive forward by
    // this many so that it stands at the next header. The packed decoders read ahead, so this may
    // be smaller than remaining.
    uint32_t unread = 0;
};

// The buffers the decoders work in (defined in decode/workspace.hpp).
struct DecodeBuffers;

// Reusable state: the dictionary window, the code tables, the bit reader's input buffer (the
// stored copy's chunks share the window). Allocated at the first member that needs it and reused
// for every later one; nothing is allocated per member or per block.
struct DecodeWorkspace {
    DecodeWorkspace();
    ~DecodeWorkspace();
    DecodeWorkspace(DecodeWorkspace&&) noexcept;
    DecodeWorkspace& operator=(DecodeWorkspace&&) noexcept;

    std::unique_ptr<DecodeBuffers> buffers;
};

// Allocates the workspace's buffers if it has none yet; false when memory is exhausted.
bool prepare_workspace(DecodeWorkspace& ws);

// Decodes one member by its method. The source stands at the member's first data byte. For a
// method above 4 nothing is read or handed on: Done, with remaining and unread compressed_size.
DecodeResult decode_member(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);

// The size of the buffer that decode_member_into needs for the member: compressed_size for method 0
// (the stored copy hands on the member's data bytes, whatever original_size says), original_size
// plus FLAT_OUTPUT_SLACK for methods 1 to 4, 0 for the others.
std::size_t flat_output_size(const MemberParams& p);

// decode_member for a caller that wants the member's bytes in one buffer: the decoders write
// straight into out, without the window, blocks or progress reports. out must hold
// flat_output_size(p) bytes; a smaller one gives OutOfMemory with nothing read. For the same input,
// valid or damaged, out[0, written) receives exactly the bytes decode_member hands to a sink that
// never stops it, and the result is the same (never Stopped); out's bytes past written are
// scratch.
DecodeResult decode_member_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                                std::size_t& written);
// The same with the packed decoders' baseline build (see below), for tests.
DecodeResult decode_member_into_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in,
                                         std::span<uint8_t> out, std::size_t& written);

// The decoders on their own (p.method is not looked at), for tests, fuzzing and benchmarks.
DecodeResult copy_stored(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);
DecodeResult decode_lz_huffman(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);
DecodeResult decode_fast(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);

// The packed decoders as built for the baseline processor. On x86-64 the two above run a second
// build when the processor has the BMI2 and LZCNT extensions (decode/cpu.hpp); these always run
// the first, so that tests cover both.
DecodeResult decode_lz_huffman_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);
DecodeResult decode_fast_portable(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, BlockSink sink);

// The decoders on their own into a flat buffer (behind decode_member_into, which checks out's
// size first); portable picks the baseline build.
DecodeResult copy_stored_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                              std::size_t& written);
DecodeResult decode_lz_huffman_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                                    std::size_t& written, bool portable);
DecodeResult decode_fast_into(DecodeWorkspace& ws, const MemberParams& p, ByteSource in, std::span<uint8_t> out,
                              std::size_t& written, bool portable);

}  // namespace oku
