// The worker that decodes the members that follow, and the replay of its records.
#include "members/decode_ahead.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <system_error>

#include "console/progress.hpp"
#include "format/crc32.hpp"
#include "format/header.hpp"
#include "format/records.hpp"
#include "members/member_work.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "reader/header_frames.hpp"
#include "reader/member_decoding.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// Extended headers after a member header that the worker passes over at most; at a header with
// more it stops.
constexpr int EXTENDED_HEADERS_MAX = 16;
// A recycled record keeps a buffer up to this size for the next member.
constexpr std::size_t KEPT_BUFFER_MAX = 1u << 20;

// A member the worker decodes: one with data that the run extracts, small enough to be held.
bool worth_decoding(const HeaderRecord& h, const std::string& password) {
    // The highest min_version and method: the run checks them for real.
    return reader::has_data(h) && h.min_version <= reader::SUPPORTED_VERSION && (!h.is_garbled || !password.empty()) &&
           h.original_size <= AHEAD_BYTES_MAX && h.compressed_size <= AHEAD_BYTES_MAX;
}

// Reads the member at header_position into rec and decodes it when it is worth it; the place of the
// header after it, or nothing when there is no member header there.
std::optional<int64_t> read_and_decode(DecodeAhead& a, int fd, int64_t header_position, const std::string& password,
                        AheadRecord& rec) {
    HeaderRecord h;
    int64_t data_position = 0;
    if (!reader::read_member_header_at(fd, header_position, EXTENDED_HEADERS_MAX, h, data_position)) return std::nullopt;
    rec.header_position = header_position;
    rec.calls.clear();
    rec.bytes.clear();
    MemberParams& p = rec.params;
    p = reader::member_params(h, {}, data_position);
    rec.decoded = worth_decoding(h, password);
    if (!rec.decoded) return data_position + h.compressed_size;

    p.password = password;
    bool whole = true;
    const auto block = [&](std::span<const uint8_t> b) {
        // A stored member may hold more than it declares: beyond the bound it is left to the run.
        if (rec.bytes.size() + b.size() > AHEAD_BYTES_MAX) {
            whole = false;
            return false;
        }
        rec.calls.push_back({true, static_cast<uint32_t>(b.size())});
        rec.bytes.insert(rec.bytes.end(), b.begin(), b.end());
        return true;
    };
    const auto progress = [&](uint32_t count) { rec.calls.push_back({false, count}); };
    rec.result = reader::decode_at(a.workspace, p, fd, BlockSink{block, progress}, rec.delivered);
    rec.password = password;
    p.password = {};
    rec.decoded = whole && rec.result.status != DecodeStatus::OutOfMemory;
    if (!rec.decoded) rec.bytes.clear();
    return data_position + h.compressed_size;
}

bool has_room(const DecodeAhead& a) {
    return a.ready.size() < AHEAD_RECORDS_MAX && a.ready_bytes < AHEAD_BYTES_MAX;
}

// A record done with: its buffers serve the next member, unless they grew large; the password it
// was decoded with is wiped.
void recycle(DecodeAhead& a, AheadRecord&& rec) {
    std::fill(rec.password.begin(), rec.password.end(), '\0');
    rec.password.clear();
    if (rec.bytes.capacity() > KEPT_BUFFER_MAX) std::vector<uint8_t>().swap(rec.bytes);
    if (a.spare.size() < AHEAD_RECORDS_MAX) a.spare.push_back(std::move(rec));
}

AheadRecord spare_record(DecodeAhead& a) {
    if (a.spare.empty()) return AheadRecord{};
    AheadRecord rec = std::move(a.spare.back());
    a.spare.pop_back();
    return rec;
}

void drop_ready(DecodeAhead& a) {
    while (!a.ready.empty()) {
        recycle(a, std::move(a.ready.front()));
        a.ready.pop_front();
    }
    a.ready_bytes = 0;
}

void work(DecodeAhead& a) {
    std::unique_lock lock(a.mutex);
    for (;;) {
        a.work_changed.wait(lock, [&a] { return a.quit || (a.active && !a.at_end && has_room(a)); });
        if (a.quit) return;
        AheadRecord rec = spare_record(a);
        const int fd = a.archive_fd;
        const int64_t at = a.next_header;
        const std::string password = a.password;
        const int generation = a.generation;
        a.busy = true;
        lock.unlock();
        std::optional<int64_t> next;
        try {
            next = read_and_decode(a, fd, at, password, rec);
        } catch (const std::bad_alloc&) {
            // Left to the run, which has its own way to run out of memory.
        }
        lock.lock();
        a.busy = false;
        if (generation == a.generation && a.active) {
            if (!next) {
                a.at_end = true;
                recycle(a, std::move(rec));
            } else {
                a.ready_bytes += rec.bytes.size();
                a.ready.push_back(std::move(rec));
                a.next_header = *next;
            }
        } else {
            recycle(a, std::move(rec));
        }
        a.record_changed.notify_all();
    }
}

// Waits until the worker is not at a member.
void wait_not_busy(DecodeAhead& a, std::unique_lock<std::mutex>& lock) {
    a.record_changed.wait(lock, [&a] { return !a.busy; });
}

// The worker stops; its records go.
void deactivate(DecodeAhead& a) {
    a.active = false;
    ++a.generation;
    drop_ready(a);
}

// The record is the member the run is at, with the same password.
bool same_member(const AheadRecord& rec, const MemberParams& p) {
    const MemberParams& r = rec.params;
    return r.method == p.method && r.compressed_size == p.compressed_size && r.original_size == p.original_size &&
           r.garbled == p.garbled && r.password_modifier == p.password_modifier && r.data_position == p.data_position &&
           (!p.garbled || rec.password == p.password) && !p.diagnostic_chunks;
}

// After a record was taken: the worker, asleep while full, is woken once half of it is free.
void wake_when_half_free(DecodeAhead& a) {
    if (a.active && !a.at_end && !a.busy && a.ready.size() <= AHEAD_RECORDS_MAX / 2 &&
        a.ready_bytes <= AHEAD_BYTES_MAX / 2)
        a.work_changed.notify_one();
}

}  // namespace

DecodeAhead::DecodeAhead() { worker = platform::start_thread_without_signals([this] { work(*this); }); }

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    work_changed.notify_all();
    if (worker.joinable()) worker.join();
    platform::close_fd(archive_fd);
    for (std::string* secret : {&password, &taken.password})
        std::fill(secret->begin(), secret->end(), '\0');
    drop_ready(*this);
}

void decode_ahead_from(Run& run, int64_t header_position) {
    if (!commands_of(run).ahead) {
        try {
            commands_of(run).ahead = std::make_unique<DecodeAhead>();
        } catch (const std::system_error&) {
            // No second thread to be had (a limit on threads): the run decodes every member itself.
            run.io.decode_ahead = false;
            return;
        }
    }
    DecodeAhead& a = *commands_of(run).ahead;
    std::lock_guard lock(a.mutex);
    const int64_t heading = a.ready.empty() ? a.next_header : a.ready.front().header_position;
    if (a.active && heading == header_position) return;
    deactivate(a);
    if (a.archive_fd < 0) a.archive_fd = platform::duplicate_fd(run.reading.stream.fd);
    if (a.archive_fd < 0) return;
    a.password = run.settings.garble_given ? run.settings.garble_password : std::string();
    a.next_header = header_position;
    a.at_end = false;
    a.passed_over = 0;
    a.active = true;
    a.work_changed.notify_one();
}

bool take_decoded_ahead(Run& run, const MemberParams& p) {
    if (!commands_of(run).ahead) return false;
    DecodeAhead& a = *commands_of(run).ahead;
    std::unique_lock lock(a.mutex);
    for (;;) {
        if (!a.active) return false;
        // Members the run passed over: too many, and the worker stops until the run extracts again.
        while (!a.ready.empty() && a.ready.front().params.data_position < p.data_position) {
            a.ready_bytes -= a.ready.front().bytes.size();
            recycle(a, std::move(a.ready.front()));
            a.ready.pop_front();
            if (++a.passed_over >= AHEAD_PASSED_OVER_MAX) {
                deactivate(a);
                return false;
            }
        }
        if (!a.ready.empty()) {
            AheadRecord& front = a.ready.front();
            const bool ours = front.params.data_position == p.data_position && front.decoded && same_member(front, p);
            if (front.params.data_position != p.data_position) {
                // The run is somewhere the worker did not go.
                deactivate(a);
                return false;
            }
            a.ready_bytes -= front.bytes.size();
            if (ours) std::swap(a.taken, front);
            recycle(a, std::move(front));
            a.ready.pop_front();
            a.passed_over = 0;
            wake_when_half_free(a);
            return ours;
        }
        // Nothing recorded yet: the worker is at this very member, or about to be (woken, as it may
        // sleep while its records were full).
        if (a.at_end || a.next_header >= p.data_position) return false;
        a.work_changed.notify_one();
        a.record_changed.wait(lock);
    }
}

void replay_decoded_ahead(Run& run, MemberWork& work, SinkMode mode, DecodeResult& result) {
    ++commands_of(run).ahead->replayed;
    const AheadRecord& rec = commands_of(run).ahead->taken;
    result = rec.result;
    std::size_t offset = 0;
    for (const AheadCall& call : rec.calls) {
        if (!call.block) {
            show_progress(run, call.value);
            continue;
        }
        if (!output_block(run, work, std::span<const uint8_t>(rec.bytes.data() + offset, call.value), mode)) {
            // The sink stopped the member: what it did not take is not looked at.
            result.status = DecodeStatus::Stopped;
            result.remaining = rec.params.compressed_size;
            break;
        }
        offset += call.value;
    }
    // The archive stream passes over what the decoder read.
    platform::skip_bytes(run.reading.stream, rec.delivered);
}

void stop_decoding_ahead(Run& run) {
    if (!commands_of(run).ahead) return;
    DecodeAhead& a = *commands_of(run).ahead;
    std::unique_lock lock(a.mutex);
    deactivate(a);
    wait_not_busy(a, lock);
    platform::close_fd(a.archive_fd);
    a.archive_fd = -1;
}

}  // namespace oku
