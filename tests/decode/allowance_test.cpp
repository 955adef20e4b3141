// The packed decoders past compressed_size: a member may take PACKED_DATA_ALLOWANCE bytes beyond
// it and still end Done; one byte more and it is given up as DataRanOut where a full block is
// complete or at its end, that block not handed on. Methods 1 to 4, both builds and the references
// (decode_checked runs all three and compares them).
//
// The members are streams of zero literals: past compressed_size the stream reads as 0 bits,
// which go on decoding as literals of 0, so the bytes a member takes follow from its output alone.
#include <gtest/gtest.h>

#include "decode_support.hpp"
#include "hand_stream.hpp"

namespace okutest {
namespace {

using oku::DecodeStatus;

constexpr uint32_t D = oku::DICTIONARY_SIZE;
constexpr uint32_t ALLOWANCE = oku::PACKED_DATA_ALLOWANCE;
// Two full blocks and a partial one.
constexpr uint32_t LONG = 2 * D + 100;

// A member of zero literals: its head (none for method 4; for methods 1-3 one block of 65536
// symbols whose literal 0 has the all-zero code, 8 bits) and the bits of each literal.
struct ZeroLiterals {
    std::string head;
    unsigned head_bits = 0;
    unsigned literal_bits = 0;

    explicit ZeroLiterals(uint8_t method) {
        if (method == 4) {
            literal_bits = 9;  // a 0 and 8 bits
            return;
        }
        BitWriter w;
        put_block_head(w, HandBlock::all_symbols(0));
        head_bits = static_cast<unsigned>(w.bit_count());
        head = w.finish();
        literal_bits = 8;
    }

    // Bytes taken once `literals` literals are decoded: the 16 bits loaded ahead and those consumed.
    uint32_t taken(uint32_t literals) const { return (16 + head_bits + literal_bits * literals + 7) / 8; }
};

struct AllowanceCase {
    const char* name;
    uint32_t original_size;
    uint32_t checked_at;  // literals decoded at the check that decides the case
    uint32_t beyond;      // bytes taken past compressed_size at that point
    DecodeStatus status;
    std::vector<uint32_t> blocks;  // the sizes of the blocks handed on
};

class Allowance : public ::testing::TestWithParam<AllowanceCase> {};

TEST_P(Allowance, DecidesAtFullBlocksAndTheEnd) {
    const AllowanceCase& c = GetParam();
    for (uint8_t method : {1, 2, 3, 4}) {
        const ZeroLiterals z(method);
        const uint32_t compressed_size = z.taken(c.checked_at) - c.beyond;
        ASSERT_GE(compressed_size, z.head.size());
        std::string file = z.head;
        file.resize(compressed_size, '\0');
        const Decoded d = decode_checked(packed(method, file, c.original_size), file);
        EXPECT_EQ(d.result.status, c.status) << "method " << int{method};
        std::vector<uint32_t> blocks;
        for (const Event& e : d.events)
            if (e.kind == 'b') blocks.push_back(e.value);
        EXPECT_EQ(blocks, c.blocks) << "method " << int{method};
        EXPECT_TRUE(d.bytes == std::string(d.bytes.size(), '\0')) << "method " << int{method};
        EXPECT_EQ(d.result.remaining, 0u) << "method " << int{method};
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PastCompressedSize, Allowance,
    ::testing::Values(
        AllowanceCase{"SmallMemberAtTheAllowance", 100, 100, ALLOWANCE, DecodeStatus::Done, {100}},
        AllowanceCase{"SmallMemberOneByteMore", 100, 100, ALLOWANCE + 1, DecodeStatus::DataRanOut, {}},
        AllowanceCase{"LongMemberAtTheAllowance", LONG, LONG, ALLOWANCE, DecodeStatus::Done, {D, D, 100}},
        AllowanceCase{"LongMemberOneByteMore", LONG, LONG, ALLOWANCE + 1, DecodeStatus::DataRanOut, {D, D}},
        // Decided at the first full block: within, it goes out and the second is held back.
        AllowanceCase{"FirstBlockAtTheAllowance", LONG, D, ALLOWANCE, DecodeStatus::DataRanOut, {D}},
        AllowanceCase{"FirstBlockOneByteMore", LONG, D, ALLOWANCE + 1, DecodeStatus::DataRanOut, {}},
        AllowanceCase{"SecondBlockOneByteMore", LONG, 2 * D, ALLOWANCE + 1, DecodeStatus::DataRanOut, {D}},
        // A member that ends with a full block is checked there and at its end alike.
        AllowanceCase{"EndingWithAFullBlockAtTheAllowance", 2 * D, 2 * D, ALLOWANCE, DecodeStatus::Done, {D, D}},
        AllowanceCase{"EndingWithAFullBlockOneByteMore", 2 * D, 2 * D, ALLOWANCE + 1, DecodeStatus::DataRanOut, {D}}),
    [](const ::testing::TestParamInfo<AllowanceCase>& param) { return std::string(param.param.name); });

// A stream that needs no bits (a single-symbol code) takes nothing past its head, however long
// the member: it is not given up.
TEST(Allowance, CodesOfNoBitsTakeNothingMore) {
    HandBlock b = HandBlock::all_symbols(0);
    b.c_single = 'n';
    BitWriter w;
    put_block_head(w, b);
    const std::string stream = w.finish();
    const Decoded d = decode_checked(packed(1, stream, 65536), stream);
    EXPECT_EQ(d.result.status, DecodeStatus::Done);
    EXPECT_TRUE(d.bytes == std::string(65536, 'n'));
}

}  // namespace
}  // namespace okutest
