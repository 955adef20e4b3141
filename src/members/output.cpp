// The member's output file: open, close, put in place, give up.
#include "members/output.hpp"

#include "console/console.hpp"
#include "members/member_work.hpp"
#include "platform/fs.hpp"
#include "run/errors.hpp"
#include "run/run.hpp"

namespace oku {
namespace {

// Bytes gathered before a write to an output file: blocks come in chunks of 28 KiB or less.
constexpr std::size_t OUTPUT_BUFFER_SIZE = 256 * 1024;

// The run's output buffer lent to a file for as long as it is open, so that no file allocates one.
void lend_buffer(Run& run, platform::File& f) {
    if (commands_of(run).output_buffer.empty()) commands_of(run).output_buffer.resize(OUTPUT_BUFFER_SIZE);
    f.buffer = std::move(commands_of(run).output_buffer);
}

void take_back_buffer(Run& run, platform::File& f) {
    if (f.buffer.size() == OUTPUT_BUFFER_SIZE && commands_of(run).output_buffer.empty()) commands_of(run).output_buffer = std::move(f.buffer);
}

void start_output(Run& run, MemberOutput& out, MemberOutput::Kind kind, const std::string& path) {
    out = MemberOutput{};
    out.kind = kind;
    out.shown = path;
    lend_buffer(run, out.file);
}

OutputOpen open_staged(MemberOutput& out, const TargetPlace& place) {
    const platform::Entry& e = place.entry;
    switch (e.kind) {
    case platform::EntryKind::Missing:
        break;
    case platform::EntryKind::Link:
        return OutputOpen::Link;
    case platform::EntryKind::Regular:
        // Replaced only as a file could be opened for writing: one that is read-only or that another
        // process holds for writing stays.
        if (!platform::may_replace(*place.directory.directory, e.name)) return OutputOpen::Failed;
        out.replaces = true;
        break;
    default:
        return OutputOpen::Failed;
    }
    // A file that replaces another keeps its permissions: no member makes a private file readable.
    const int permissions = out.replaces ? static_cast<int>(e.permissions) : -1;
    if (!platform::create_staged(*place.directory.directory, out.file, out.temporary, permissions))
        return OutputOpen::Failed;
    out.permissions = out.replaces ? permissions : static_cast<int>(platform::new_file_permissions());
    out.directory = place.directory.directory;
    out.name = e.name;
    return OutputOpen::Opened;
}

OutputOpen open_in_place(MemberOutput& out, const TargetPlace& place) {
    switch (platform::open_in_place(*place.directory.directory, place.entry.name, out.file)) {
    case platform::InPlace::Opened: break;
    case platform::InPlace::Link: return OutputOpen::Link;
    case platform::InPlace::OtherLinks: return OutputOpen::OtherLinks;
    case platform::InPlace::Failed: return OutputOpen::Failed;
    }
    out.directory = place.directory.directory;
    out.name = place.entry.name;
    return OutputOpen::Opened;
}

// The output is no more: its file closed, the buffer back with the run.
void clear_output(Run& run, MemberOutput& out) {
    platform::close_file(out.file);
    take_back_buffer(run, out.file);
    out = MemberOutput{};
}

void say_kept(Run& run, const MemberOutput& out) {
    write_message(run, "Kept " + shown_name(run, out.shown) + " as far as it was written\n");
}

// A staged output that is not a member that passed: it takes the target's name only where nothing
// stands (it replaces nothing), else it is removed. true when it is in place.
bool keep_without_replacing(MemberOutput& out) {
    if (out.replaces) {
        platform::discard_staged(*out.directory, out.file, out.temporary);
        return false;
    }
    return platform::place_staged(*out.directory, out.file, out.temporary, out.name, false) == platform::Placed::Placed;
}

}  // namespace

OutputOpen open_member_output(Run& run, MemberWork& work, const std::string& path, bool update) {
    start_output(run, work.output, update ? MemberOutput::Kind::InPlace : MemberOutput::Kind::Staged, path);
    // The checks before have looked at the target (whatever came to stand there since meets the
    // exclusive creation, the no-replace rename or the open without following a link).
    LookedUp& last = work.looked_up;
    const bool seen = last.path == path && last.place.directory.status == platform::Reach::Reached;
    const TargetPlace place = seen ? std::move(last.place) : look_up_target(run, work, path);
    last = LookedUp{};
    OutputOpen opened = OutputOpen::Failed;
    switch (place.directory.status) {
    case platform::Reach::Reached:
        opened = update ? open_in_place(work.output, place) : open_staged(work.output, place);
        break;
    case platform::Reach::Link:
        opened = OutputOpen::Link;
        break;
    default:
        break;
    }
    if (opened != OutputOpen::Opened) clear_output(run, work.output);
    return opened;
}

OutputOpen open_direct_output(Run& run, MemberOutput& out, const std::string& path, std::string_view mode,
                              platform::OutputKind kind) {
    start_output(run, out, MemberOutput::Kind::Direct, path);
    const OutputOpen opened = open_named_target(out.file, path, mode, kind);
    if (opened != OutputOpen::Opened) {
        clear_output(run, out);
        return opened;
    }
    // Times, attributes and deletion are for regular files: a device or FIFO the user named gets none.
    out.device = !platform::is_regular_file(out.file);
    const platform::OpenMode m = platform::parse_open_mode(mode);
    // Only a regular file that this member made new or cut to length 0 is deleted after a failure;
    // a device named by -jw never is.
    out.created = m.truncate && !out.device;
    return OutputOpen::Opened;
}

bool close_member_output(Run& run, MemberOutput& out, uint32_t timestamp, bool set_attributes, uint16_t attributes) {
    bool ok = platform::flush_file(out.file);
    if (ok && !out.device) {
        // On the descriptor: whatever stands at the target's path by now is not touched.
        platform::set_file_timestamp(out.file, timestamp);
        if (set_attributes && out.permissions >= 0)
            platform::set_file_attributes(out.file, attributes, static_cast<unsigned>(out.permissions));
        else if (set_attributes)
            platform::set_file_attributes(out.file, attributes);
    }
    // A staged file stays open until it takes its name: an unnamed one is given it by its descriptor.
    if (out.kind != MemberOutput::Kind::Staged) ok = platform::close_file(out.file) && ok;
    take_back_buffer(run, out.file);
    return ok;
}

bool place_member_output(Run& run, MemberOutput& out, bool replace) {
    if (out.kind != MemberOutput::Kind::Staged) return true;
    const platform::Placed placed = platform::place_staged(*out.directory, out.file, out.temporary, out.name, replace);
    out.kind = MemberOutput::Kind::None;
    if (placed == platform::Placed::Exists)
        // Something took the name since it was looked at: it stays.
        write_message(run, shown_name(run, out.shown) + " exists, ");
    else if (placed == platform::Placed::Failed)
        write_message(run, "Can't open " + shown_name(run, out.shown) + "\n");
    return placed == platform::Placed::Placed;
}

void abandon_member_output(Run& run, MemberOutput& out, bool keep_damaged) {
    if (keep_damaged && out.kind != MemberOutput::Kind::Staged) {
        clear_output(run, out);
        return;
    }
    switch (out.kind) {
    case MemberOutput::Kind::None:
        return;
    case MemberOutput::Kind::Staged:
        // Parts from earlier volumes stay as they stayed on DOS, where nothing is replaced.
        if (out.continued) {
            if (keep_without_replacing(out)) say_kept(run, out);
            break;
        }
        platform::discard_staged(*out.directory, out.file, out.temporary);
        break;
    case MemberOutput::Kind::InPlace:
        platform::close_file(out.file);
        say_kept(run, out);
        break;
    case MemberOutput::Kind::Direct:
        platform::close_file(out.file);
        // A device named by -jw is no file of ours: neither deleted nor kept.
        if (out.device) break;
        if (!out.created || delete_output_file(out.shown) == FileResult::Failed) say_kept(run, out);
        break;
    }
    clear_output(run, out);
}

bool settle_pending_output(Run& run, PendingOutput& pending) {
    MemberOutput& out = pending.output;
    if (!platform::is_open(out.file)) {
        clear_output(run, out);
        return false;
    }
    close_member_output(run, out, pending.timestamp, false, 0);
    const bool kept = out.kind != MemberOutput::Kind::Staged || keep_without_replacing(out);
    clear_output(run, out);
    return kept;
}

namespace {

// The member being written at the end of the run: given up (with -jr a staged one is put in place
// as it stands).
void end_member_output(Run& run, MemberOutput& out) {
    if (out.kind == MemberOutput::Kind::Staged && run.settings.keep_damaged_output != 0) {
        // -jr keeps damaged output: what was written takes the target's name.
        platform::place_staged(*out.directory, out.file, out.temporary, out.name, true, false);
        clear_output(run, out);
        return;
    }
    abandon_member_output(run, out, run.settings.keep_damaged_output != 0);
}

}  // namespace

void end_member_outputs(Run& run) {
    settle_pending_output(run, commands_of(run).pending);
    if (run.member != nullptr) end_member_output(run, run.member->output);
}

}  // namespace oku
