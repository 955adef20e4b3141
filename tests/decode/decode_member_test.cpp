// decode_member: the dispatch by method, methods it does nothing for, and callbacks that throw
// (the exception passes through, and the workspace serves the next member as before).
#include <gtest/gtest.h>

#include <stdexcept>

#include "decode_support.hpp"
#include "hand_stream.hpp"
#include "random_stream.hpp"
#include "writer/pack.hpp"

namespace okutest {
namespace {

TEST(DecodeMember, UnknownMethodsReadNothing) {
    for (uint8_t method : {5, 9, 255}) {
        oku::MemberParams p;
        p.method = method;
        p.compressed_size = 100;
        p.original_size = 200;
        const Decoded d = run_decoder(Decoder::Member, p, std::string(150, 'x'));
        EXPECT_EQ(d.result.status, oku::DecodeStatus::Done);
        EXPECT_TRUE(d.events.empty());
        EXPECT_EQ(d.source_calls, 0u);
        EXPECT_EQ(d.result.remaining, 100u);
        EXPECT_EQ(d.result.unread, 100u);
        expect_flat_agrees(d, p, std::string(150, 'x'));
    }
}

// The flat output needs room for original_size and the last match's overshoot (compressed_size
// for a stored member, which hands on its data whatever original_size says); with less it reads
// nothing and writes nothing.
TEST(DecodeMember, FlatOutputTooSmallIsRefusedUnread) {
    const std::string data = "a stored member whose header says it is longer";
    for (uint8_t method : {0, 1, 4}) {
        const std::string stream = pack(data, method);
        oku::MemberParams p = packed(method, stream, method == 0 ? 9999 : static_cast<uint32_t>(data.size()));
        ASSERT_EQ(oku::flat_output_size(p), method == 0 ? stream.size() : data.size() + oku::FLAT_OUTPUT_SLACK);
        std::vector<uint8_t> out(oku::flat_output_size(p) - 1, 0);
        std::size_t written = 1, calls = 0;
        auto source = [&](uint8_t*, std::size_t) {
            ++calls;
            return std::size_t{0};
        };
        oku::DecodeWorkspace ws;
        const oku::DecodeResult r = oku::decode_member_into(ws, p, source, out, written);
        EXPECT_EQ(r.status, oku::DecodeStatus::OutOfMemory) << "method " << int{method};
        EXPECT_EQ(r.unread, p.compressed_size);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(calls, 0u);
        const Decoded d = run_flat(p, stream, false);  // a buffer of exactly the size asked for
        EXPECT_EQ(d.result.status, oku::DecodeStatus::Done);
        EXPECT_EQ(d.bytes, method == 0 ? stream : data);
    }
}

TEST(DecodeMember, ExceptionsFromTheSinkPassThroughAndTheWorkspaceGoesOn) {
    std::string data;
    while (data.size() < 100000) data += "a member long enough for several blocks; ";
    oku::DecodeWorkspace ws;
    for (uint8_t method : {0, 1, 4}) {
        const std::string stream = pack(data, method);
        oku::MemberParams p;
        p.method = method;
        p.compressed_size = static_cast<uint32_t>(stream.size());
        p.original_size = static_cast<uint32_t>(data.size());
        std::size_t at = 0;
        auto source = [&](uint8_t* dst, std::size_t n) {
            const std::size_t got = std::min(n, stream.size() - at);
            std::memcpy(dst, stream.data() + at, got);
            at += got;
            return got;
        };
        int blocks = 0;
        auto block = [&](std::span<const uint8_t>) {
            if (++blocks == 2) throw std::runtime_error("disk full");
            return true;
        };
        auto progress = [](uint32_t) {};
        EXPECT_THROW(oku::decode_member(ws, p, source, oku::BlockSink{block, progress}), std::runtime_error);
        const Decoded d = run_decoder(Decoder::Member, p, stream, {}, &ws);
        EXPECT_TRUE(d.bytes == data) << "method " << int{method};
    }
}

TEST(DecodeMember, WorkspaceIsAllocatedOnceAndReused) {
    oku::DecodeWorkspace ws;
    EXPECT_EQ(ws.buffers, nullptr);
    ASSERT_TRUE(oku::prepare_workspace(ws));
    const oku::DecodeBuffers* first = ws.buffers.get();
    const std::string stream = pack("hello, hello, hello", 1);
    run_decoder(Decoder::Member, packed(1, stream, 19), stream, {}, &ws);
    EXPECT_EQ(ws.buffers.get(), first);
    oku::DecodeWorkspace moved = std::move(ws);
    EXPECT_EQ(moved.buffers.get(), first);
}

// A member whose matches reach before its first byte reads zeros there, whatever the workspace
// decoded before: a member that moved its history to the front of the window, a stored member
// whose chunks went through the window, or a small one.
TEST(DecodeMember, HistoryBeforeAMemberReadsZerosAfterAnyMember) {
    oku::DecodeWorkspace ws;
    const std::string big = pattern_bytes(6 * oku::DICTIONARY_SIZE + 1000);
    const std::string big_stream = pack(big, 1);
    const std::string stored = std::string(40000, '\x5A');
    oku::MemberParams stored_params;
    stored_params.compressed_size = stored_params.original_size = static_cast<uint32_t>(stored.size());
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        switch (seed % 3) {
        case 0: run_decoder(Decoder::Member, packed(1, big_stream, static_cast<uint32_t>(big.size())), big_stream, {}, &ws); break;
        case 1: run_decoder(Decoder::Member, stored_params, stored, {}, &ws); break;
        default: break;
        }
        const bool fast = seed % 2 == 0;
        const RandomStream r = fast ? random_fast_stream(seed, 200) : random_lz_stream(seed, 200);
        const uint8_t method = fast ? 4 : 1;
        const Decoded d = run_decoder(Decoder::Member, packed(method, r.stream, static_cast<uint32_t>(r.decoded.size())),
                                      r.stream, {}, &ws);
        EXPECT_TRUE(d.bytes == r.decoded) << "seed " << seed << ", method " << int{method};
    }
}

}  // namespace
}  // namespace okutest

namespace okutest {
namespace {

// Members of 2 GiB or more are decoded: the produced count is compared with original_size as an
// unsigned number (a signed 32-bit comparison would see a negative size and decode nothing).
TEST(DecodeMember, MembersOf2GiBAndMoreAreDecoded) {
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        for (uint8_t method : {1, 4}) {
            std::string stream;
            if (method == 1) {
                HandBlock b = HandBlock::all_symbols(0);
                b.c_single = 'g';
                BitWriter w;
                put_block_head(w, b);
                stream = w.finish();
            } else {
                stream = std::string(2 * oku::DICTIONARY_SIZE * 9 / 8, '\0');  // two blocks of literal zeros
            }
            const Decoded d = run_decoder(Decoder::Member, packed(method, stream, size), stream, {.stop_after_blocks = 2});
            EXPECT_EQ(d.result.status, oku::DecodeStatus::Stopped) << size << " method " << int{method};
            EXPECT_EQ(d.bytes.size(), 2 * oku::DICTIONARY_SIZE);
        }
    }
}

// A packed member of 30000 bytes: one progress report, before the first full block.
TEST(DecodeMember, ProgressBeforeEachFullBlockOnly) {
    std::string data(30000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    PackOptions literals;
    literals.literals_only = true;
    for (int method : {1, 4}) {
        const std::string stream = pack(data, method, literals);
        const Decoded d = run_decoder(Decoder::Member, packed(static_cast<uint8_t>(method), stream, 30000), stream);
        EXPECT_EQ(d.events, (std::vector<Event>{{'p', 0}, {'p', 26624}, {'b', 26624}, {'b', 3376}}));
    }
}

// The key stream starts again at the first password character for every member.
TEST(DecodeMember, EveryGarbledMemberStartsTheKeyAfresh) {
    oku::DecodeWorkspace ws;
    const std::string data = "The same text in two members, garbled with one password.";
    for (int method : {0, 1, 4}) {
        const std::string stream = garble(pack(data, method), "abc", 9);
        oku::MemberParams p = packed(static_cast<uint8_t>(method), stream, static_cast<uint32_t>(data.size()));
        p.garbled = true;
        p.password = "abc";
        p.password_modifier = 9;
        for (int member = 0; member < 2; ++member) {
            const Decoded d = run_decoder(Decoder::Member, p, stream, {}, &ws);
            EXPECT_EQ(d.bytes, data) << "method " << method << " member " << member;
        }
    }
}

}  // namespace
}  // namespace okutest
