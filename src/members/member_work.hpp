// The member in progress, and what the member commands keep from one member to the next.
//
// A member command makes a MemberWork for each member it takes (OpenMember) and passes it to every
// step that works on that member: where its decoded bytes go, the file it is written to, the target
// it was given. While the record is open, Run::member points at it, so that an end of the run (a
// fatal error, Quit, a break) finds the file of the member being written and gives it up.
//
// MemberCommands holds what outlives one member: the directories below the target held open, the
// member that continues in the next volume, the output buffer, the decoding ahead, the search.
// The entry makes one for the run; Run::commands points at it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "members/decode_ahead.hpp"
#include "members/member_output.hpp"
#include "members/search.hpp"
#include "members/sink.hpp"
#include "platform/file.hpp"
#include "platform/target_tree.hpp"

namespace oku {

struct Run;

struct MemberWork {
    SinkTargets sink;        // where its decoded bytes go
    MemberOutput output;     // the file it is written to; given up after an abnormal end
    std::string target_base; // the user's directory, that its path goes below
    LookedUp looked_up;      // the target last looked at
};

struct MemberCommands {
    platform::TargetTree target_tree;    // the directories below the target, held open
    PendingOutput pending;               // a member that continues in the next volume
    std::vector<uint8_t> output_buffer;  // lent to each output file in turn
    uint32_t cluster_size = 1024;        // of the base directory's drive, for -jd
    platform::File index_file;           // -ji
    std::unique_ptr<DecodeAhead> ahead;  // the next members, decoded on a second thread
    int members_streamed = 0;            // members decoded on a second thread (member_stream.hpp)
    std::vector<uint8_t> sink_scratch;   // the text translation and the compare reads
    SearchState search;
    std::string search_joined;           // the search: the carried text joined to a block
    std::optional<MemberWork> member;    // the member in progress (OpenMember)
};

// The run's member commands' state (Run::commands, set by the entry for the whole run).
MemberCommands& commands_of(Run& run);

// The record of the member in progress, made fresh when a member command takes a member. It is
// kept in MemberCommands, not on the stack: an end of the run in the middle of the member (a fatal
// error, Quit, a break) leaves it open, so that the exit handler finds it through Run::member and
// gives up its output. A member that ends normally closes it.
class OpenMember {
public:
    explicit OpenMember(Run& run);
    ~OpenMember();
    OpenMember(const OpenMember&) = delete;
    OpenMember& operator=(const OpenMember&) = delete;

    MemberWork& work;

private:
    Run& run_;
    int exceptions_;
};

}  // namespace oku
