// The public reader: an archive file's stream for stepping through its headers, and decoding by
// position for its members.
#include "reader/reader.hpp"

#include <algorithm>
#include <mutex>
#include <new>
#include <span>

#include "decode/decoder.hpp"
#include "format/crc32.hpp"
#include "format/records.hpp"
#include "platform/codepage.hpp"
#include "platform/dos.hpp"
#include "platform/file.hpp"
#include "reader/header_frames.hpp"
#include "reader/member_decoding.hpp"

namespace oku::reader {
namespace {

// A buffer filled by read_member is reserved up front for the member's whole size up to this
// many bytes, so that a large member is not copied again as the buffer grows; a reservation
// takes only address space until the bytes come, and a damaged header that declares gigabytes
// gets no more than this.
constexpr std::size_t RESERVE_MAX = 1u << 28;

// The headers are read through a buffer of this many bytes, as the program reads its archives:
// the headers of small members that follow one another come from one read.
constexpr std::size_t HEADER_BUFFER_SIZE = 64 * 1024;

// The public interface has no break to look at while it reads headers.
const auto no_poll = [] {};

EntryType entry_type(uint16_t file_type) {
    switch (file_type) {
    case TYPE_BINARY: return EntryType::Binary;
    case TYPE_TEXT: return EntryType::Text;
    case TYPE_COMMENT_HEADER: return EntryType::Comment;
    case TYPE_DIRECTORY: return EntryType::Directory;
    case TYPE_VOLUME_LABEL: return EntryType::VolumeLabel;
    default: return EntryType::Other;
    }
}

Member member_of(const HeaderRecord& h, int64_t header_position, int64_t data_position) {
    Member m;
    m.name = h.name;
    m.name_cut = h.name_cut;
    m.name_part = h.entry_name_position;
    m.comment = h.raw_comment;
    m.type = entry_type(h.file_type);
    m.file_type = h.file_type;
    m.method = static_cast<uint8_t>(h.method);
    m.compressed_size = h.compressed_size;
    m.original_size = h.original_size;
    m.crc = h.file_crc;
    m.dos_timestamp = h.timestamp;
    m.attributes = h.file_access_mode;
    m.host_os = h.host_os;
    m.archiver_version = h.archiver_version;
    m.min_version = h.min_version;
    m.flags = h.flags;
    m.garbled = h.is_garbled;
    m.continued = h.is_continued;
    m.continues = h.continues_next_volume;
    m.garble_modifier = h.password_modifier;
    m.header_crc = h.header_crc;
    m.header_position = header_position;
    m.data_position = data_position;
    return m;
}

NextStatus next_status(FrameStatus status) {
    switch (status) {
    case FrameStatus::Header: return NextStatus::Member;
    case FrameStatus::End: return NextStatus::End;
    case FrameStatus::CrcError: return NextStatus::HeaderCrcError;
    case FrameStatus::InputEnded: return NextStatus::UnexpectedEnd;
    case FrameStatus::NoHeaderId:
    case FrameStatus::BadSize:
    case FrameStatus::BadHeader: break;
    }
    return NextStatus::BadHeader;
}

OpenStatus open_status(NextStatus status) {
    switch (status) {
    case NextStatus::Member: return OpenStatus::Opened;
    case NextStatus::End: return OpenStatus::NoArchiveHeader;
    case NextStatus::HeaderCrcError: return OpenStatus::HeaderCrcError;
    case NextStatus::BadHeader: return OpenStatus::BadHeader;
    case NextStatus::UnexpectedEnd: return OpenStatus::UnexpectedEnd;
    case NextStatus::NotFound:
    case NextStatus::Finished: break;
    }
    return OpenStatus::NotAnArchive;
}

// The verdict of a decoding the decoder took to its end.
Verdict verdict_of(const oku::DecodeResult& r, const Member& m, uint64_t bytes, uint32_t crc) {
    switch (r.status) {
    case DecodeStatus::Done:
        return crc == m.crc && r.remaining == 0 && bytes == m.original_size ? Verdict::Ok : Verdict::CrcError;
    case DecodeStatus::Stopped: return Verdict::Stopped;
    case DecodeStatus::BadTable: return Verdict::BadData;
    case DecodeStatus::DataRanOut: return Verdict::DataRanOut;
    case DecodeStatus::InputEnded: return Verdict::UnexpectedEnd;
    case DecodeStatus::OutOfMemory: break;
    }
    return Verdict::OutOfMemory;
}

// The verdict of a member before any of its data is read; Ok: go on and decode it.
Verdict precheck(const Member& m, const DecodeOptions& options) {
    const bool unknown_method =
        m.method > HIGHEST_METHOD || (m.method == HIGHEST_METHOD && m.archiver_version == FIRST_ARCHIVER_VERSION);
    if (m.min_version > SUPPORTED_VERSION || unknown_method || m.type == EntryType::Other) return Verdict::Unsupported;
    if (m.type != EntryType::Binary && m.type != EntryType::Text) {
        // Nothing to decode: good when nothing is declared either.
        return m.compressed_size == 0 && m.crc == 0 ? Verdict::Ok : Verdict::CrcError;
    }
    if (m.garbled && options.password.empty()) return Verdict::NeedsPassword;
    return Verdict::Ok;
}

// Decoder buffers kept for the next decoding: a reader of many small members allocates them once,
// and each thread that decodes at the same time takes buffers of its own.
class WorkspacePool {
public:
    WorkspacePool() { spare_.reserve(MOST_KEPT); }

    // A workspace with its buffers; false when they cannot be allocated.
    bool take(DecodeWorkspace& ws) {
        {
            const std::lock_guard lock(guard_);
            if (!spare_.empty()) {
                ws = std::move(spare_.back());
                spare_.pop_back();
                return true;
            }
        }
        return prepare_workspace(ws);
    }
    void give_back(DecodeWorkspace&& ws) {
        const std::lock_guard lock(guard_);
        if (spare_.size() < MOST_KEPT) spare_.push_back(std::move(ws));
    }

private:
    static constexpr std::size_t MOST_KEPT = 4;
    std::mutex guard_;
    std::vector<DecodeWorkspace> spare_;
};

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : DAYS[month - 1];
}

}  // namespace

struct Archive::State {
    platform::File stream;
    mutable WorkspacePool workspaces;
    bool search_past_damage = false;
    bool finished = false;
    Member archive_header;
    ArchiveState archive;
    int64_t next_header = 0;   // where the next header, or the search for it, starts
    int64_t end_position = -1; // after the end marker, once it was read

    // Reads the header at (or, searching, after) next_header into record.
    NextStatus read_header(HeaderRecord& record, bool is_archive_header, int64_t& header_position) {
        platform::seek_file(stream, next_header);
        if (search_past_damage) {
            const ScanResult found = scan_for_header(stream, true, no_poll);
            if (found.status == ScanStatus::InputEnded) return NextStatus::UnexpectedEnd;
            if (found.status == ScanStatus::NotFound) return NextStatus::NotFound;
        }
        header_position = platform::tell_file(stream);
        const NextStatus status = next_status(read_header_frame(stream, record));
        if (status == NextStatus::End) end_position = platform::tell_file(stream);
        if (status != NextStatus::Member) return status;
        note_header(archive, record, is_archive_header);
        if (!skip_extended_headers(stream, no_poll)) return NextStatus::UnexpectedEnd;
        return NextStatus::Member;
    }
};

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

OpenStatus Archive::open(const std::string& path, const OpenOptions& options) {
    close();
    auto state = std::make_unique<State>();
    if (!platform::open_host_file(state->stream, path, "rb")) return OpenStatus::CannotOpen;
    platform::set_buffer_size(state->stream, HEADER_BUFFER_SIZE);
    state->search_past_damage = options.search_past_damage;
    const ScanResult found = scan_for_header(state->stream, false, no_poll);
    if (found.status == ScanStatus::InputEnded) return OpenStatus::UnexpectedEnd;
    if (found.status == ScanStatus::NotFound) return OpenStatus::NotAnArchive;

    state->next_header = found.position;
    HeaderRecord h;
    int64_t header_position = 0;
    const OpenStatus status = open_status(state->read_header(h, true, header_position));
    if (status != OpenStatus::Opened) return status;
    state->next_header = platform::tell_file(state->stream);
    state->archive_header = member_of(h, header_position, state->next_header);
    state_ = std::move(state);
    return OpenStatus::Opened;
}

void Archive::close() { state_.reset(); }

bool Archive::is_open() const { return state_ != nullptr; }

const Member& Archive::archive_header() const {
    static const Member none;
    return state_ ? state_->archive_header : none;
}

NextStatus Archive::next(Member& member) {
    if (!state_ || state_->finished) return NextStatus::Finished;
    HeaderRecord h;
    int64_t header_position = 0;
    const NextStatus status = state_->read_header(h, false, header_position);
    if (status != NextStatus::Member) {
        state_->finished = true;
        return status;
    }
    const int64_t data_position = platform::tell_file(state_->stream);
    member = member_of(h, header_position, data_position);
    state_->next_header = data_position + h.compressed_size;
    return status;
}

DecodeResult Archive::decode(const Member& member, const BlockCallback& sink, const DecodeOptions& options) const {
    DecodeResult result;
    if (!state_) return {Verdict::NotOpen, 0, 0};
    result.verdict = precheck(member, options);
    if (result.verdict != Verdict::Ok || (member.type != EntryType::Binary && member.type != EntryType::Text))
        return result;

    DecodeWorkspace ws;
    if (!state_->workspaces.take(ws)) return {Verdict::OutOfMemory, 0, 0};
    MemberParams p;
    p.method = member.method;
    p.compressed_size = member.compressed_size;
    p.original_size = member.original_size;
    p.garbled = member.garbled;
    p.password_modifier = member.garble_modifier;
    p.password = options.password;
    p.data_position = member.data_position;

    Crc32 crc;
    crc_preset(crc);
    const auto block = [&](std::span<const uint8_t> b) {
        if (options.stop && options.stop->load()) return false;
        crc_block(crc, b.data(), b.size());
        result.bytes += b.size();
        return sink(b.data(), b.size());
    };
    const auto progress = [&](uint32_t count) {
        if (options.progress) options.progress(count, member.original_size);
    };
    uint32_t read = 0;
    const oku::DecodeResult r = decode_at(ws, p, state_->stream.fd, BlockSink{block, progress}, read);
    state_->workspaces.give_back(std::move(ws));
    result.crc = crc_finish(crc);
    result.verdict = verdict_of(r, member, result.bytes, result.crc);
    return result;
}

DecodeResult Archive::read_member(const Member& member, std::vector<uint8_t>& bytes,
                                  const DecodeOptions& options) const {
    bytes.clear();
    // A member of gigabytes may not fit: that is a verdict too, with the buffer given back.
    try {
        bytes.reserve(std::min<std::size_t>(member.original_size, RESERVE_MAX));
        const BlockCallback sink = [&bytes](const uint8_t* data, std::size_t size) {
            bytes.insert(bytes.end(), data, data + size);
            return true;
        };
        return decode(member, sink, options);
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(bytes);
        return {Verdict::OutOfMemory, 0, 0};
    }
}

DecodeResult Archive::test_member(const Member& member, const DecodeOptions& options) const {
    return decode(member, [](const uint8_t*, std::size_t) { return true; }, options);
}

Envelope Archive::envelope() const {
    Envelope e;
    if (!state_) return e;
    const ArchiveState& a = state_->archive;
    e.secured = a.is_secured;
    e.comment_valid = a.is_secured && !a.envelope_violated;
    e.complete = state_->end_position >= 0;
    if (e.secured && e.complete) {
        e.headers_valid = a.header_xor == a.expected_header_xor;
        e.length_valid = state_->end_position - state_->archive_header.header_position ==
                         static_cast<int64_t>(a.expected_length);
    }
    return e;
}

const char* library_version() { return OKU_LIBRARY_VERSION; }

bool is_known_code_page(int code_page) { return platform::is_known_code_page(code_page); }

Utf8Text to_utf8(std::string_view bytes, int code_page) {
    platform::ConvertedText converted = platform::convert_archive_text(bytes, code_page);
    return {std::move(converted.text), converted.exact};
}

DosDateTime dos_date_time(uint32_t stamp) {
    const platform::DosDateTime fields = platform::unpack_dos_timestamp(stamp);
    DosDateTime t;
    t.year = fields.year;
    t.month = fields.month;
    t.day = fields.day;
    t.hour = fields.hour;
    t.minute = fields.minute;
    t.second = fields.second;
    t.valid = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) &&
              t.hour < 24 && t.minute < 60 && t.second < 60;
    return t;
}

}  // namespace oku::reader
