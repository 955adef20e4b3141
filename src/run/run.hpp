// The state of one run of the program, from the command line to the exit code.
//
// Everything the run keeps lives here, with one owner: the entry creates one Run, passes it to
// every operation, and drops it at the end. Nothing is kept in globals (the break flag set by
// the signal handler is the one exception, and each run clears it), so a test can run many
// whole runs in one process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/decoder.hpp"
#include "decode/member_input.hpp"
#include "format/crc32.hpp"
#include "format/records.hpp"
#include "platform/file.hpp"
#include "run/console_state.hpp"
#include "run/name_lists.hpp"
#include "run/settings.hpp"

namespace oku {

struct JsonListing;
struct MemberCommands;
struct MemberWork;

// Where a run reads and writes: its standard descriptors and its environment.
struct RunIo {
    int in_fd = 0;
    int out_fd = 1;
    int err_fd = 2;
    // Environment lookup; the process environment when empty.
    std::function<std::optional<std::string>(const std::string&)> getenv;
    // Members that follow may be decoded ahead on worker threads (members/decode_ahead.hpp);
    // false: every member is decoded in its turn (the same output, for tests that compare the two).
    bool decode_ahead = true;
    // The run waits for the workers to decode every member they may take instead of decoding one
    // none has taken yet itself (for tests: so that small archives are replayed too).
    bool replay_every_member = false;
    // The threads that may decode members, the run's own included (--threads, OKU_THREADS).
    unsigned threads = 1;
};

// State of one archive set (a first volume and the volumes that follow it).
struct ArchiveSetState {
    std::string archive_name;    // the archive file being read (with -v, the volume's name)
    int volume_number = 0;       // the next volume to open; 0 is the archive name itself
    int set_files_done = 0;      // files and comments acted on in all volumes so far
    // The number of the first volume opened whose name ends in its number (-1: none yet); the
    // numbers wrap, and a set taken without questions ends when they come back to it.
    int first_numbered_volume = -1;
    // The last entry header read continues in a next volume, and no volume has continued it.
    bool awaiting_continuation = false;
    std::string awaiting_name;
};

// The archive file being read: its stream, its archive header, the archive-wide values its headers
// gave, the CRC register of what is read, and the packed bytes of the current member.
struct ArchiveReading {
    platform::File stream;
    HeaderRecord archive_header;
    ArchiveState state;
    Crc32 crc;
    MemberInput input;
};

struct Run {
    explicit Run(const RunIo& io);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    RunIo io;
    Settings settings;
    int exit_code = 0;
    int error_count = 0;
    uint32_t start_time = 0;
    bool break_pass_through = false;

    Console console;

    ArchiveReading reading;       // the archive file being read
    HeaderRecord header;          // the member header read last
    ArchiveSetState set;
    NameLists names;
    std::string system_command;   // command B

    // The member commands' state for the run, and the member in progress while one is open
    // (members/member_work.hpp).
    MemberCommands* commands = nullptr;
    MemberWork* member = nullptr;
    // With --json, the JSON object of the archive being read (archive/json_listing.hpp); null
    // without.
    JsonListing* json = nullptr;
};

// The value of an environment variable for this run.
std::optional<std::string> run_getenv(const Run& run, const std::string& name);

}  // namespace oku
