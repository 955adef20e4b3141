// Method 0: the chunk sizes (aligned first chunk, diagnostic chunks and their tail), progress
// before each chunk's block, the end of the file met in mid-member, a stopping sink, garbling.
#include <gtest/gtest.h>

#include <numeric>

#include "decode_support.hpp"

namespace okutest {
namespace {

// Bytes that depend only on their offset: i * 7 repeats every 256 bytes, and the added i / 251
// shifts that cycle every 251 bytes, so a chunk handed on twice or at the wrong offset is unlikely
// to match data.
std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// size is both the packed and the original size of the member; chunks are the sizes the decoder
// must read and hand on, in order, and they must add up to size.
struct ChunkCase {
    const char* name;
    uint32_t size;
    int64_t data_position;
    bool diagnostic;
    uint32_t tail;
    std::vector<uint32_t> chunks;
};

class StoredChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(StoredChunks, ReadsAndHandsOnTheseChunks) {
    const ChunkCase& c = GetParam();
    oku::MemberParams p;
    p.compressed_size = p.original_size = c.size;
    p.data_position = c.data_position;
    p.diagnostic_chunks = c.diagnostic;
    p.diagnostic_tail = c.tail;
    const std::string data = pattern_bytes(c.size);
    const Decoded d = run_decoder(Decoder::Member, p, data + "next header");

    // Progress 0 comes first; then each chunk reports the running total, itself included, before
    // its block event. For DataAt100 that gives p 0, p 3996, b 3996, p 5000, b 1004.
    std::vector<Event> want = {{'p', 0}};
    uint32_t copied = 0;
    for (uint32_t n : c.chunks) {
        copied += n;
        want.push_back({'p', copied});
        want.push_back({'b', n});
    }
    EXPECT_EQ(d.events, want);
    EXPECT_EQ(std::accumulate(c.chunks.begin(), c.chunks.end(), 0u), c.size);
    EXPECT_EQ(d.bytes, data);
    EXPECT_EQ(d.result.status, oku::DecodeStatus::Done);
    EXPECT_EQ(d.result.remaining, 0u);
    EXPECT_EQ(d.result.unread, 0u);
    // Only the member's bytes are taken: the trailing "next header" stays unread.
    EXPECT_EQ(d.source_read, c.size);
    expect_flat_agrees(d, p, data + "next header");
}

// Without diagnostic chunks, the first read runs up to the next multiple of 4096 in the file: data
// at 100 gives 3996, at 4095 gives 1, and at 4096 a full 4096. Reads then go 28672 at a time, then
// the rest, as in 60000 - 1 - 2 * 28672 = 2655. Diagnostic chunks are 32768 from the start, with
// no alignment. With an unbounded tail, 40000 and then 35904 left are each less than 2 * 32768, so
// two 4096 chunks come before the last 31808 bytes, which are read as they are left.
INSTANTIATE_TEST_SUITE_P(
    Layouts, StoredChunks,
    ::testing::Values(
        ChunkCase{"Empty", 0, 100, false, 0, {}},
        ChunkCase{"DataAt4095FirstReadTakesOneByte", 60000, 4095, false, 0, {1, 28672, 28672, 2655}},
        ChunkCase{"DataAt4096FirstReadTakes4096", 40000, 4096, false, 0, {4096, 28672, 7232}},
        ChunkCase{"DataAt100", 5000, 100, false, 0, {3996, 1004}},
        ChunkCase{"SmallerThanFirstChunk", 10, 4000, false, 0, {10}},
        ChunkCase{"FirstChunkExact", 96, 4000, false, 0, {96}},
        ChunkCase{"Diagnostic32768NoAlignment", 70000, 4095, true, 0, {32768, 32768, 4464}},
        ChunkCase{"DiagnosticSmall", 5, 7, true, 0, {5}},
        // N = 1: a 32768-byte chunk becomes 4096 when 2 * 32768 exceeds what is left; a chunk cut
        // to what is left is read whole.
        ChunkCase{"DiagnosticTail1", 100000, 0, true, 1, {32768, 32768, 4096, 30368}},
        ChunkCase{"DiagnosticTailLarge", 40000, 0, true, 0xFFFFFFFFu, {4096, 4096, 31808}}),
    [](const ::testing::TestParamInfo<ChunkCase>& param) { return std::string(param.param.name); });

// The file holds 5096 bytes for a 50000-byte member at offset 0. The first 4096-byte chunk is
// handed on, but the 1000 bytes of the next chunk are read and never handed on, so remaining is
// 45904 while unread is 44904.
TEST(Stored, FileEndingInMidMemberIsInputEndedAndThePartialChunkIsNotHandedOn) {
    oku::MemberParams p;
    p.compressed_size = p.original_size = 50000;
    p.data_position = 0;
    const std::string data = pattern_bytes(4096 + 1000);
    const Decoded d = run_decoder(Decoder::Member, p, data);
    EXPECT_EQ(d.result.status, oku::DecodeStatus::InputEnded);
    EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', 4096}, {'b', 4096}}));
    EXPECT_EQ(d.result.remaining, 50000u - 4096);
    EXPECT_EQ(d.result.unread, 50000u - 5096);
    expect_flat_agrees(d, p, data);
}

// Data at offset 4000 gives chunks of 96 and 28672. Stopping after those two blocks leaves 50000 -
// 96 - 28672 = 21232 bytes both unwritten and unread, because nothing past the handed-on chunks
// was read.
TEST(Stored, StopLeavesTheRestUntaken) {
    oku::MemberParams p;
    p.compressed_size = p.original_size = 50000;
    p.data_position = 4000;
    const Decoded d = run_decoder(Decoder::Member, p, pattern_bytes(50000), {.stop_after_blocks = 2});
    EXPECT_EQ(d.result.status, oku::DecodeStatus::Stopped);
    EXPECT_EQ(d.result.remaining, 50000u - 96 - 28672);
    EXPECT_EQ(d.result.unread, d.result.remaining);
    EXPECT_EQ(d.bytes.size(), 96u + 28672);
}

// The key stream runs on across chunks, whatever their size, diagnostic ones included.
TEST(Stored, GarbledChunksAreDecryptedInEveryMode) {
    for (bool diagnostic : {false, true}) {
        oku::MemberParams p;
        p.compressed_size = p.original_size = 70001;
        p.data_position = 123;
        p.garbled = true;
        p.password = "secret";
        p.password_modifier = 0xF3;
        p.diagnostic_chunks = diagnostic;
        const std::string plain = pattern_bytes(p.compressed_size);
        std::string garbled = plain;
        // The key index counts from the member's first byte, not from each chunk's, and cycles
        // over the six bytes of the password; 70001 bytes span several chunks in either mode.
        for (std::size_t i = 0; i < garbled.size(); ++i)
            garbled[i] = static_cast<char>(garbled[i] ^ static_cast<char>(0xF3 + p.password[i % 6]));
        const Decoded d = run_decoder(Decoder::Member, p, garbled);
        EXPECT_EQ(d.result.status, oku::DecodeStatus::Done);
        EXPECT_TRUE(d.bytes == plain) << "diagnostic " << diagnostic;
    }
}

}  // namespace
}  // namespace okutest
