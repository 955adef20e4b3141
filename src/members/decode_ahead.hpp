// Decoding the members that follow ahead, on worker threads, while the run deals with this one.
//
// Members carry nothing from one to the next, so they can be decoded on every core. While the run
// works through the archive in order, worker threads read the headers that follow straight from
// the archive file (pread on a descriptor of their own, the run's stream untouched), one header at
// a time and in order, each worker taking the next member and decoding it, when small enough, into
// memory of its own, recording every call its decoder makes on the sink (progress reports and
// blocks) with the bytes. When the run comes to such a member and its header is the one the worker
// read, its decoding is the replay of those calls, in the same order, through the same sink: the
// same bytes, CRC, messages, progress and break points as a decoding of its own; only the time has
// gone by on another core. Anything else (another header, a member too large, a failure of the
// worker) and the member is decoded as always. When the run comes to a member a worker is still
// decoding, it does not wait idle: it decodes the next member no one has taken, as a worker would.
// When it comes to a member no one has taken, it decodes it itself and the workers go on after it.
//
// The workers only decode: they print nothing, ask nothing and write nothing but their own records;
// the run does everything else in order, so nothing a user or a script sees changes. They hold at
// most about AHEAD_BYTES_MAX bytes (the members taken count with their declared sizes) and
// AHEAD_RECORDS_MAX records, sleep while the run catches up (woken again when half of that is taken,
// so that they are not woken for every member), and stop when the run passes over the members they
// decoded instead of decoding them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decode/decoder.hpp"
#include "format/crc32.hpp"
#include "members/sink.hpp"

namespace oku {

struct Run;
struct MemberWork;

// What the workers hold at most: the bytes of their records (counted by the sizes the headers
// declare), the bytes of one record (a member larger than this is left to the run), and the records
// themselves.
constexpr std::size_t AHEAD_BYTES_MAX = 64u << 20;
constexpr std::size_t AHEAD_MEMBER_MAX = 16u << 20;
constexpr std::size_t AHEAD_RECORDS_MAX = 64;
// Records the run passes over, one after another, before the worker stops.
constexpr int AHEAD_PASSED_OVER_MAX = 2;

// One call a decoder made on its sink: a progress report of value bytes, or a block of value bytes
// (the next ones of the recorded bytes).
struct AheadCall {
    bool block = false;
    uint32_t value = 0;
};

// A member as a worker found it, and its decoding when it decoded it.
struct AheadRecord {
    AheadRecord() = default;
    AheadRecord(AheadRecord&&) = default;
    AheadRecord& operator=(AheadRecord&&) = default;
    AheadRecord(const AheadRecord&) = delete;
    AheadRecord& operator=(const AheadRecord&) = delete;
    ~AheadRecord();  // wipes the password

    int64_t header_position = 0;
    bool done = false;         // the worker is through with it (set under the mutex)
    uint32_t held = 0;         // bytes it counts against the bound while it is kept
    bool decoded = false;      // false: a member the worker passes over (too large, no data, ...)
    MemberParams params;       // the member as its header gives it (its password: below)
    std::string password;      // the password it was decoded with
    DecodeResult result;
    uint32_t delivered = 0;    // bytes the decoder read from the archive
    Crc32 crc;                 // of the bytes, from the preset on (taken while they were fresh)
    std::vector<AheadCall> calls;
    std::vector<uint8_t> bytes;
};

// The workers and their records.
struct DecodeAhead {
    // Starts this many workers (at least one); throws std::system_error when not even one starts.
    explicit DecodeAhead(unsigned workers);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    std::mutex mutex;
    std::condition_variable work_changed;    // the workers wait on it
    std::condition_variable record_changed;  // the run waits on it
    bool quit = false;          // the workers end
    bool active = false;        // the workers decode the members from next_header on
    bool at_end = false;        // ... up to a place that holds no member header
    int busy = 0;               // workers reading the archive file
    int64_t next_header = 0;    // the header the next worker takes
    int archive_fd = -1;        // the workers' own descriptor of the archive file
    std::string password;
    // In archive order; a worker keeps its own reference to the record it decodes, so that a
    // restart may drop the list meanwhile.
    std::deque<std::shared_ptr<AheadRecord>> ready;
    std::size_t ready_bytes = 0;  // held by the records in the list
    int passed_over = 0;        // records the run passed over since it last took one

    AheadRecord taken;          // the run's record, replayed
    int replayed = 0;           // records replayed in this run
    std::vector<std::thread> workers;  // last: they start once everything above is there
};

// The run decodes a member, header_position being where the header after it stands: the workers
// decode from there on, unless they already do.
void decode_ahead_from(Run& run, int64_t header_position);

// The current member's record, when a worker decoded it ahead (decoding others meanwhile, or waiting,
// while a worker is at it): true with it in commands_of(run).ahead->taken. false when there is none
// for this member (and then no worker decodes it).
bool take_decoded_ahead(Run& run, const MemberParams& p);

// Replays the taken record through the sink in mode, as the member's decoding: result is what the
// decoder returned, and the archive stream stands where that decoding left it, before the bytes it
// left unread.
void replay_decoded_ahead(Run& run, MemberWork& work, SinkMode mode, DecodeResult& result);

// Stops the workers, drops their records and lets go of the archive file (its stream is about to
// close or another archive to open).
void stop_decoding_ahead(Run& run);

}  // namespace oku
