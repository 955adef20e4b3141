// decode_member: the dispatch by method, methods it does nothing for, and callbacks that throw
// (the exception passes through, and the workspace serves the next member as before).
#include <gtest/gtest.h>

#include <stdexcept>

#include "decode_support.hpp"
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

}  // namespace
}  // namespace okutest
