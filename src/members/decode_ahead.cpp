// The workers that decode the members that follow, and the replay of their records.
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
#include "members/member_stream.hpp"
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
// A member a worker decodes: one with data that the run decodes, small enough to be held, and
// whole in this volume.
bool worth_decoding(const HeaderRecord& h, const std::string& password) {
    // The highest min_version and method: the run checks them for real.
    return reader::has_data(h) && h.min_version <= reader::SUPPORTED_VERSION && (!h.is_garbled || !password.empty()) &&
           h.original_size <= AHEAD_MEMBER_MAX && h.compressed_size <= AHEAD_MEMBER_MAX && !h.is_continued &&
           !h.continues_next_volume;
}

// Reads the member header at header_position into rec (under the lock: the workers read the
// headers one at a time, in order); the place of the header after it, or nothing when there is no
// member header there.
std::optional<int64_t> read_member(int fd, int64_t header_position, const std::string& password, AheadRecord& rec) {
    HeaderRecord h;
    int64_t data_position = 0;
    if (!reader::read_member_header_at(fd, header_position, EXTENDED_HEADERS_MAX, h, data_position)) return std::nullopt;
    rec.header_position = header_position;
    rec.params = reader::member_params(h, {}, data_position);
    rec.decoded = worth_decoding(h, password);
    // A stored member gives its packed size, which may be more than it declares.
    rec.held = rec.decoded ? std::max(h.original_size, h.compressed_size) : 0;
    return data_position + h.compressed_size;
}

// Decodes the member read into rec into its calls and bytes (no lock held).
void decode_record(DecodeWorkspace& ws, int fd, const std::string& password, AheadRecord& rec) {
    MemberParams& p = rec.params;
    p.password = password;
    rec.bytes.reserve(p.original_size);
    crc_preset(rec.crc);
    bool whole = true;
    const auto block = [&](std::span<const uint8_t> b) {
        // More than was counted against the bound: the member is left to the run.
        if (rec.bytes.size() + b.size() > rec.held) {
            whole = false;
            return false;
        }
        rec.calls.push_back({true, static_cast<uint32_t>(b.size())});
        rec.bytes.insert(rec.bytes.end(), b.begin(), b.end());
        crc_block(rec.crc, b.data(), b.size());
        return true;
    };
    const auto progress = [&](uint32_t count) { rec.calls.push_back({false, count}); };
    rec.result = reader::decode_at(ws, p, fd, BlockSink{block, progress}, rec.delivered);
    rec.password = password;
    p.password = {};
    rec.decoded = whole && rec.result.status != DecodeStatus::OutOfMemory;
    if (!rec.decoded) rec.bytes.clear();
}

bool has_room(const DecodeAhead& a) {
    return a.ready.size() < AHEAD_RECORDS_MAX && a.ready_bytes < AHEAD_BYTES_MAX;
}

void drop_ready(DecodeAhead& a) {
    a.ready.clear();
    a.ready_bytes = 0;
}

// Takes the member at next_header into the list and decodes it there, the lock let go meanwhile;
// false when there is no member header there.
bool take_next_member(DecodeAhead& a, DecodeWorkspace& ws, std::unique_lock<std::mutex>& lock) {
    auto rec = std::make_shared<AheadRecord>();
    const int fd = a.archive_fd;
    const std::optional<int64_t> next = read_member(fd, a.next_header, a.password, *rec);
    if (!next) return false;
    // Nothing may throw once the record is in the list, or the run would wait for it for ever.
    std::string password = rec->decoded ? a.password : std::string();
    a.ready.push_back(rec);
    a.next_header = *next;
    a.ready_bytes += rec->held;
    if (rec->decoded) {
        lock.unlock();
        try {
            decode_record(ws, fd, password, *rec);
        } catch (const std::bad_alloc&) {
            // Left to the run, which has its own way to run out of memory.
            rec->decoded = false;
            rec->bytes.clear();
        }
        lock.lock();
    }
    std::fill(password.begin(), password.end(), '\0');
    rec->done = true;
    return true;
}

// Takes the next member no one has taken and decodes it, as a worker; false when there is none
// (the records are full, or the members ended).
bool help_workers(DecodeAhead& a, DecodeWorkspace& ws, std::unique_lock<std::mutex>& lock) {
    if (!a.active || a.at_end || !has_room(a)) return false;
    ++a.busy;
    bool taken = false;
    try {
        taken = take_next_member(a, ws, lock);
    } catch (const std::bad_alloc&) {
        // No memory for a record: the run decodes the members that follow itself.
    }
    if (!taken) a.at_end = true;
    --a.busy;
    a.record_changed.notify_all();
    return true;
}

void work(DecodeAhead& a) {
    DecodeWorkspace workspace;
    std::unique_lock lock(a.mutex);
    for (;;) {
        a.work_changed.wait(lock, [&a] { return a.quit || (a.active && !a.at_end && has_room(a)); });
        if (a.quit) return;
        help_workers(a, workspace, lock);
    }
}

// Waits until no worker reads the archive file.
void wait_not_busy(DecodeAhead& a, std::unique_lock<std::mutex>& lock) {
    a.record_changed.wait(lock, [&a] { return a.busy == 0; });
}

// The workers stop; their records go.
void deactivate(DecodeAhead& a) {
    a.active = false;
    drop_ready(a);
}

// The record is the member the run is at, with the same password.
bool same_member(const AheadRecord& rec, const MemberParams& p) {
    const MemberParams& r = rec.params;
    return r.method == p.method && r.compressed_size == p.compressed_size && r.original_size == p.original_size &&
           r.garbled == p.garbled && r.password_modifier == p.password_modifier && r.data_position == p.data_position &&
           (!p.garbled || rec.password == p.password) && !p.diagnostic_chunks;
}

// After a record was taken: the workers, asleep while full, are woken once half of it is free.
void wake_when_half_free(DecodeAhead& a) {
    if (a.active && !a.at_end && a.ready.size() <= AHEAD_RECORDS_MAX / 2 && a.ready_bytes <= AHEAD_BYTES_MAX / 2)
        a.work_changed.notify_all();
}

}  // namespace

AheadRecord::~AheadRecord() { std::fill(password.begin(), password.end(), '\0'); }

DecodeAhead::DecodeAhead(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            workers.push_back(platform::start_thread_without_signals([this] { work(*this); }));
        } catch (const std::system_error&) {
            if (workers.empty()) throw;
            break;  // the threads to be had
        }
    }
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    work_changed.notify_all();
    for (std::thread& worker : workers) worker.join();
    platform::close_fd(archive_fd);
    std::fill(password.begin(), password.end(), '\0');
    drop_ready(*this);
}

void decode_ahead_from(Run& run, int64_t header_position) {
    if (!commands_of(run).ahead) {
        try {
            commands_of(run).ahead = std::make_unique<DecodeAhead>(std::max(1u, run.io.threads - 1));
        } catch (const std::system_error&) {
            // No second thread to be had (a limit on threads): the run decodes every member itself.
            run.io.decode_ahead = false;
            return;
        }
    }
    DecodeAhead& a = *commands_of(run).ahead;
    std::lock_guard lock(a.mutex);
    const int64_t heading = a.ready.empty() ? a.next_header : a.ready.front()->header_position;
    if (a.active && heading == header_position) return;
    deactivate(a);
    if (a.archive_fd < 0) a.archive_fd = platform::duplicate_fd(run.reading.stream.fd);
    if (a.archive_fd < 0) return;
    a.password = run.settings.garble_given ? run.settings.garble_password : std::string();
    a.next_header = header_position;
    a.at_end = false;
    a.passed_over = 0;
    a.active = true;
    a.work_changed.notify_all();
}

bool take_decoded_ahead(Run& run, const MemberParams& p) {
    if (!commands_of(run).ahead) return false;
    DecodeAhead& a = *commands_of(run).ahead;
    std::unique_lock lock(a.mutex);
    for (;;) {
        if (!a.active) return false;
        // Members the run passed over: too many, and the workers stop until the run decodes again.
        while (!a.ready.empty() && a.ready.front()->params.data_position < p.data_position) {
            a.ready_bytes -= a.ready.front()->held;
            a.ready.pop_front();
            if (++a.passed_over >= AHEAD_PASSED_OVER_MAX) {
                deactivate(a);
                return false;
            }
        }
        if (a.ready.empty()) {
            if (a.at_end || a.next_header >= p.data_position) return false;
            if (!run.io.replay_every_member) {
                // No worker took this member: the run decodes it itself, the workers go on after it.
                a.next_header = p.data_position + p.compressed_size;
                return false;
            }
            a.work_changed.notify_all();
            a.record_changed.wait(lock);
            continue;
        }
        AheadRecord& front = *a.ready.front();
        if (front.params.data_position != p.data_position) {
            // The run is somewhere the workers did not go.
            deactivate(a);
            return false;
        }
        if (!front.done) {
            // A worker decodes this very member: meanwhile the run decodes the next one no one has
            // taken, or waits when there is none.
            if (!help_workers(a, run.reading.input.workspace, lock)) a.record_changed.wait(lock);
            continue;
        }
        const bool ours = front.decoded && same_member(front, p);
        a.ready_bytes -= front.held;
        if (ours) std::swap(a.taken, front);
        a.ready.pop_front();
        a.passed_over = 0;
        wake_when_half_free(a);
        return ours;
    }
}

void replay_decoded_ahead(Run& run, MemberWork& work, SinkMode mode, DecodeResult& result) {
    ++commands_of(run).ahead->replayed;
    const AheadRecord& rec = commands_of(run).ahead->taken;
    // The record's CRC was taken by the worker, while the bytes were in its cache.
    const bool crc = !debug_letter(run.settings, 'c');
    result = rec.result;
    std::size_t offset = 0;
    uint32_t blocks = 0;
    for (const AheadCall& call : rec.calls) {
        if (!call.block) {
            show_progress(run, call.value);
            continue;
        }
        if (!deliver_block(run, work, std::span<const uint8_t>(rec.bytes.data() + offset, call.value), mode)) {
            if (crc) crc_block(run.reading.crc, rec.bytes.data(), offset + call.value);
            // What the decoder reports for that stop depends on how far it had read: it decodes the
            // member again up to there, and the archive stream passes over what it read then.
            MemberParams p = rec.params;
            p.password = rec.password;
            uint32_t read = 0;
            result = decode_to_refusal(run.reading.input.workspace, p, run.reading.stream.fd, blocks + 1, read);
            platform::skip_bytes(run.reading.stream, read);
            return;
        }
        offset += call.value;
        ++blocks;
    }
    if (crc) run.reading.crc = rec.crc;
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
