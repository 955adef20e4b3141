// The second thread that decodes one member, and the run's side that makes its calls on the sink.
#include "members/member_stream.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "console/progress.hpp"
#include "members/member_work.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "reader/member_decoding.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// Slots in the ring: the blocks the decoder may be ahead of the run (two megabytes of blocks).
constexpr std::size_t STREAM_SLOTS = 64;
// A side that waits is woken only once the other has this many slots for it. A block takes less
// time to decode than a thread may take to be woken on a busy machine: woken for every block, the
// two would spend their time waiting for each other.
constexpr std::size_t WAKE_FILLED = STREAM_SLOTS / 2;
constexpr std::size_t WAKE_FREED = STREAM_SLOTS / 2;
static_assert(WAKE_FILLED <= STREAM_SLOTS && WAKE_FREED <= STREAM_SLOTS, "a waiting side is always woken");
// Progress reports a slot holds before its block. A decoder makes at most one before each block
// (two before the first); more go in a slot of their own, without a block.
constexpr std::size_t SLOT_REPORTS_MAX = 4;

// The calls the decoder made before a block, and the block (its bytes in the ring's buffer).
struct StreamSlot {
    std::array<uint32_t, SLOT_REPORTS_MAX> reports{};
    std::size_t report_count = 0;
    bool has_block = false;
    std::size_t block_size = 0;
    uint8_t* bytes = nullptr;
};

// The member's decoding on its thread, and the ring between it and the run. The slots
// [taken, filled) (counted from the start, each at its count modulo STREAM_SLOTS) are the
// decoder's handed over; the run takes them in order and gives each back when it is through with it.
class SecondDecoder {
public:
    // Takes the descriptor (closed by the destructor); start starts the thread.
    SecondDecoder(int fd, DecodeWorkspace& ws, const MemberParams& p) : fd_(fd), ws_(ws), params_(p) {
        for (std::size_t i = 0; i < STREAM_SLOTS; ++i) slots_[i].bytes = buffer_.get() + i * MAX_BLOCK_SIZE;
    }
    ~SecondDecoder();
    SecondDecoder(const SecondDecoder&) = delete;
    SecondDecoder& operator=(const SecondDecoder&) = delete;

    // Throws std::system_error when no thread is to be had.
    void start() { thread_ = platform::start_thread_without_signals([this] { decode(); }); }

    // The run's side: makes the decoder's calls on the sink, in order, until the decoder has
    // returned or the sink refused a block. Returns the blocks handed to the sink, the refused one
    // included; refused says whether the last one was.
    uint64_t replay(Run& run, MemberWork& work, SinkMode mode, bool& refused);

    // Tells the decoder to stop and waits until its thread has ended.
    void stop();

    // After replay took every slot: what the decoder returned, and the bytes it read.
    const DecodeResult& result() const { return result_; }
    uint32_t read() const { return read_; }
    int fd() const { return fd_; }

private:
    // The thread's body: the decoder, with a sink that fills the slots.
    void decode();
    // The decoder's side: the slot to fill next, waited for while every slot is the run's; nullptr
    // when the run wants no more.
    StreamSlot* free_slot();
    // Hands the slot being filled to the run.
    void hand_over();
    void report(uint32_t count);
    bool block(std::span<const uint8_t> b);

    const int fd_;
    DecodeWorkspace& ws_;
    const MemberParams params_;
    // Not cleared: the pages that a small member's blocks never reach are never touched.
    std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(STREAM_SLOTS * MAX_BLOCK_SIZE);
    std::array<StreamSlot, STREAM_SLOTS> slots_;
    StreamSlot* filling_ = nullptr;  // the decoder's slot being filled

    std::mutex mutex_;
    std::condition_variable slot_filled_;  // the run waits on it
    std::condition_variable slot_freed_;   // the decoder waits on it
    uint64_t filled_ = 0;
    uint64_t taken_ = 0;
    bool stopping_ = false;  // the run wants no more slots
    bool finished_ = false;  // the decoder has returned: result_ and read_ hold
    DecodeResult result_;
    uint32_t read_ = 0;
    std::thread thread_;
};

SecondDecoder::~SecondDecoder() {
    stop();
    platform::close_fd(fd_);
}

void SecondDecoder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slot_freed_.notify_one();
    if (thread_.joinable()) thread_.join();
}

StreamSlot* SecondDecoder::free_slot() {
    std::unique_lock lock(mutex_);
    if (filled_ - taken_ == STREAM_SLOTS)
        slot_freed_.wait(lock, [this] { return stopping_ || STREAM_SLOTS - (filled_ - taken_) >= WAKE_FREED; });
    if (stopping_) return nullptr;
    StreamSlot& slot = slots_[filled_ % STREAM_SLOTS];
    slot.report_count = 0;
    slot.has_block = false;
    return &slot;
}

void SecondDecoder::hand_over() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        wake = ++filled_ - taken_ >= WAKE_FILLED;
    }
    if (wake) slot_filled_.notify_one();
    filling_ = nullptr;
}

void SecondDecoder::report(uint32_t count) {
    if (filling_ != nullptr && filling_->report_count == SLOT_REPORTS_MAX) hand_over();
    if (filling_ == nullptr && (filling_ = free_slot()) == nullptr) return;  // the next block stops
    filling_->reports[filling_->report_count++] = count;
}

bool SecondDecoder::block(std::span<const uint8_t> b) {
    if (filling_ == nullptr && (filling_ = free_slot()) == nullptr) return false;
    std::memcpy(filling_->bytes, b.data(), b.size());
    filling_->block_size = b.size();
    filling_->has_block = true;
    hand_over();
    return true;
}

void SecondDecoder::decode() {
    const auto on_block = [this](std::span<const uint8_t> b) { return block(b); };
    const auto on_report = [this](uint32_t count) { report(count); };
    uint32_t read = 0;
    const DecodeResult r = reader::decode_at(ws_, params_, fd_, BlockSink{on_block, on_report}, read);
    // Reports after the last block.
    if (filling_ != nullptr) hand_over();
    {
        std::lock_guard lock(mutex_);
        result_ = r;
        read_ = read;
        finished_ = true;
    }
    slot_filled_.notify_one();
}

uint64_t SecondDecoder::replay(Run& run, MemberWork& work, SinkMode mode, bool& refused) {
    uint64_t blocks = 0;
    refused = false;
    for (;;) {
        StreamSlot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (filled_ == taken_)
                slot_filled_.wait(lock, [this] { return filled_ - taken_ >= WAKE_FILLED || finished_; });
            if (filled_ == taken_) return blocks;  // the decoder has returned, every slot taken
            slot = &slots_[taken_ % STREAM_SLOTS];
        }
        for (std::size_t i = 0; i < slot->report_count; ++i) show_progress(run, slot->reports[i]);
        if (slot->has_block) {
            ++blocks;
            if (!output_block(run, work, std::span<const uint8_t>(slot->bytes, slot->block_size), mode)) {
                refused = true;
                return blocks;
            }
        }
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = STREAM_SLOTS - (filled_ - ++taken_) >= WAKE_FREED;
        }
        if (wake) slot_freed_.notify_one();
    }
}

}  // namespace

DecodeResult decode_to_refusal(DecodeWorkspace& ws, const MemberParams& p, int fd, uint64_t refused, uint32_t& read) {
    uint64_t blocks = 0;
    const auto on_block = [&blocks, refused](std::span<const uint8_t>) { return ++blocks < refused; };
    const auto on_report = [](uint32_t) {};
    return reader::decode_at(ws, p, fd, BlockSink{on_block, on_report}, read);
}

bool decode_on_second_thread(Run& run, MemberWork& work, SinkMode mode, const MemberParams& p, DecodeResult& result) {
    if (run.io.threads < 2 || p.original_size < STREAMED_MEMBER_MIN || !platform::is_regular_file(run.reading.stream))
        return false;
    const int fd = platform::duplicate_fd(run.reading.stream.fd);
    if (fd < 0) return false;
    DecodeWorkspace& ws = run.reading.input.workspace;
    std::unique_ptr<SecondDecoder> decoder;
    try {
        decoder = std::make_unique<SecondDecoder>(fd, ws, p);
    } catch (const std::bad_alloc&) {
        platform::close_fd(fd);
        return false;
    }
    try {
        decoder->start();
    } catch (const std::system_error&) {
        return false;  // no second thread: the run decodes the member itself
    }
    ++commands_of(run).members_streamed;

    bool refused = false;
    const uint64_t blocks = decoder->replay(run, work, mode, refused);
    uint32_t read = 0;
    if (refused) {
        // The decoder has gone on past the refused block: its result is found again.
        decoder->stop();
        result = decode_to_refusal(ws, p, decoder->fd(), blocks, read);
    } else {
        result = decoder->result();
        read = decoder->read();
    }
    // The archive stream passes over what the decoder read.
    platform::skip_bytes(run.reading.stream, read);
    return true;
}

}  // namespace oku
