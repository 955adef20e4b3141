// The whole-extraction fuzz case: an archive from the fuzzer extracted in process (E or X, with
// or without a base directory, one of a few switch sets) into a fresh target directory inside a
// sandbox, and what must hold afterwards. extract_fuzz.cpp aborts on a fault;
// extract_fuzz_regressions_test.cpp replays the kept inputs through the same function.
//
// Input: byte 0 chooses the run, the rest is the archive file.
//   bit 0     command X (else E)
//   bit 1     the base directory OUT/ (else the target is the working directory)
//   bits 2-4  0: -y   1: -y -jf   2: -y -jf1 -c   3: -n -jyc   4: -y -u   5: -y -jo
//             6: -jyc (directories made, every other question asked)   7: every question asked
//   bit 5     -gsecret, so that members garbled with "secret" decode
//   bit 6     -jr
//   bit 7     the header CRCs are set right before the run, frame after frame from the first
//             60 EA as the program reads them, so that a mutated name or field is read and not
//             refused for its CRC
// Standard input is /dev/null: a question ends the run with "Can't read file or unexpected end of
// file", which is a valid end.
//
// The sandbox, made once; the archive and the target are made anew for every input (under
// /dev/shm where it exists, whose inode numbers are not reused, so that the program's picture of
// a directory of an earlier run, kept by path, inode and time, never passes for a new one):
//   SANDBOX/FUZZ.OKU                   the archive
//   SANDBOX/outside/                   FILE.TXT, README.TXT (read-only), DATA.BIN, DIR/FILE.TXT and
//                                      an empty SUB/
//   SANDBOX/OUT/                       the target: the working directory, or the parent (SANDBOX)
//                                      is, and OUT/ is given as the base directory
//   SANDBOX/OUT/LINK -> ../outside     a symbolic link to a directory outside
//   SANDBOX/OUT/FLINK.TXT -> ../outside/FILE.TXT   and one to a file outside
//
// What is checked; a fault is reported as text:
// 1. Nothing outside the target changes: every entry of SANDBOX except the target's contents,
//    the archive file included, keeps its name, kind, mode, size, inode, link count, modification
//    and change times and its bytes (a link: its target); the two planted links stay the links
//    they were (same inode, same target).
// 2. The run ends with an exit code from 0 to 8 (a crash is the sanitizers' to report), and leaves
//    no descriptor open.
// 3. Without -jr, every regular file left below the target holds bytes the program may leave
//    there: the content, as extraction writes it (a text member's LF as CR LF, cut to 7 bits
//    when its host is not MS-DOS), of a member whose CRC passes, or such a file continued by a
//    part (FLAG_CONTINUED) whose CRC passes, at its extended_position or at its end. The members
//    are found and decoded here with the format and decode layers alone: every header frame at
//    any offset of the file whose CRC holds (a superset of what the program reads in any mode),
//    its data decoded with the run's password; it passes when decoding is done, all its packed
//    bytes are taken and the CRC-32 matches. When the run said "Kept NAME as far as it was
//    written", the content of members that failed may stay too (and continue files). Nothing
//    else is a symbolic link below the target than the planted links, and no other kind of file
//    appears. With -jr damaged output may stay: only 1 and 2 are checked.
// 4. Every input runs twice, each run checked as above: with one thread (OKU_THREADS=1, every
//    member decoded in its turn) and with 2 to 5 (by the input's length), so that workers decode
//    members ahead. Both runs give the same exit code and messages and leave the same target: every
//    entry's path, mode, size, bytes and modification time (unless that time is the run's own).
// Inputs that cannot be judged cheaply are not run: members that may decode to more than 4 MiB
// in all, and, with the password given, a garbled member whose data is bad (a broken table, or
// data that runs out: the program then waits 5 seconds before it says so, which would stall the
// fuzzer); the decoding of such a member is covered by the layer targets. When the contents a
// file may have grow past 256 (continued parts upon continued parts), check 3 is left out for that
// input.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "decode/decoder.hpp"
#include "driver/entry.hpp"
#include "driver/linux_options.hpp"
#include "format/crc32.hpp"
#include "format/header.hpp"
#include "format/records.hpp"

namespace okufuzz {

// The password that -g gives; seed archives garble with it.
inline constexpr std::string_view EXTRACT_PASSWORD = "secret";
// Most bytes all the members of an input may decode to before it is passed over.
inline constexpr std::uint64_t EXTRACT_OUTPUT_LIMIT = 4u << 20;
// Most contents a file may have before check 3 is left out.
inline constexpr std::size_t ACCEPTABLE_CONTENTS_MAX = 256;
inline constexpr std::string_view TARGET_NAME = "OUT";

struct ExtractRun {
    std::vector<std::string> args;  // the switches and the command, without archive and base
    bool base_directory = false;
    bool recovery = false;
    bool password = false;
    bool repair_crcs = false;
};

inline ExtractRun extract_run(std::uint8_t choice) {
    static const std::vector<std::vector<std::string>> SWITCH_SETS = {
        {"-y"}, {"-y", "-jf"}, {"-y", "-jf1", "-c"}, {"-n", "-jyc"}, {"-y", "-u"}, {"-y", "-jo"}, {"-jyc"}, {},
    };
    ExtractRun r;
    r.args = SWITCH_SETS[(choice >> 2) & 7];
    r.base_directory = choice & 2;
    r.password = choice & 0x20;
    r.recovery = choice & 0x40;
    if (r.password) r.args.push_back("-g" + std::string(EXTRACT_PASSWORD));
    if (r.recovery) r.args.push_back("-jr");
    r.repair_crcs = choice & 0x80;
    r.args.push_back((choice & 1) ? "x" : "e");
    return r;
}

// ---- What the archive holds, read with the format and decode layers -------------------------

// One member (or member part) as a header frame at some offset describes it.
struct CandidateMember {
    std::string written;     // its decoded bytes as extraction writes them
    bool good = false;       // decoded to its end, every packed byte taken, CRC-32 matched
    bool continued = false;  // FLAG_CONTINUED: it continues a file at position
    bool text = false;
    std::uint32_t position = 0;
};

struct ArchiveView {
    std::vector<CandidateMember> members;
    bool too_large = false;          // could decode to more than EXTRACT_OUTPUT_LIMIT
    bool garbled_broken = false;     // a garbled member decodes (with the password) to bad data
};

// A text member's bytes as the program writes them: LF as CR LF, bit 7 cleared for other hosts.
inline std::string written_form(std::string_view decoded, bool text, bool seven_bit) {
    if (!text) return std::string(decoded);
    std::string out;
    out.reserve(decoded.size() + decoded.size() / 8);
    for (char c : decoded) {
        if (seven_bit) c = static_cast<char>(c & 0x7F);
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

inline std::uint16_t word_at(std::string_view f, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(f[at]) | static_cast<std::uint8_t>(f[at + 1]) << 8);
}

inline std::uint32_t long_at(std::string_view f, std::size_t at) {
    return word_at(f, at) | static_cast<std::uint32_t>(word_at(f, at + 2)) << 16;
}

// Sets the CRC of every header frame the program would read in order: the archive header at the
// first 60 EA, then each member's frame after the data of the one before, up to the end marker
// or the first frame that does not fit the file.
inline void repair_header_crcs(std::string& file) {
    std::size_t at = file.find("\x60\xEA");
    for (bool archive_header = true; at != std::string::npos && at + 4 <= file.size(); archive_header = false) {
        if (word_at(file, at) != oku::HEADER_ID) return;
        const std::size_t size = word_at(file, at + 2);
        if (size < 16 || size > oku::HEADER_SIZE_MAX || at + 8 + size > file.size()) return;
        const std::uint32_t crc = oku::crc32_of(file.data() + at + 4, size);
        for (int i = 0; i < 4; ++i) file[at + 4 + size + i] = static_cast<char>(crc >> (8 * i));
        const std::uint32_t data_size = archive_header ? 0 : long_at(file, at + 4 + oku::basic_offset::compressed_size);
        std::size_t next = at + 8 + size;
        for (;;) {
            if (next + 2 > file.size()) return;
            const std::size_t n = word_at(file, next);
            next += 2;
            if (n == 0) break;
            next += n + 4;
        }
        at = next + data_size;
    }
}

// Every header frame of the file whose CRC holds and whose basic header parses, with its member's
// data decoded (with password when garbled; garbled members are left out without one).
inline ArchiveView view_archive(std::string_view file, std::string_view password) {
    ArchiveView view;
    static oku::DecodeWorkspace workspace;
    std::uint64_t budget = 0;
    for (std::size_t at = 0; at + 8 <= file.size(); ++at) {
        if (word_at(file, at) != oku::HEADER_ID) continue;
        const std::size_t size = word_at(file, at + 2);
        if (size == 0 || size > oku::HEADER_SIZE_MAX || at + 8 + size > file.size()) continue;
        const auto* basic = reinterpret_cast<const std::uint8_t*>(file.data() + at + 4);
        if (oku::crc32_of(basic, size) != long_at(file, at + 4 + size)) continue;
        oku::HeaderRecord h;
        if (oku::parse_basic_header(basic, size, h) != oku::HeaderParse::Ok) continue;
        if (h.file_type != oku::TYPE_BINARY && h.file_type != oku::TYPE_TEXT) continue;
        if (h.is_garbled && password.empty()) continue;
        // The extended headers, each: word size, size bytes, 4 check bytes; a word 0 ends them.
        std::size_t data = at + 8 + size;
        bool whole = true;
        for (;;) {
            if (data + 2 > file.size()) {
                whole = false;
                break;
            }
            const std::size_t n = word_at(file, data);
            data += 2;
            if (n == 0) break;
            data += n + 4;
        }
        if (!whole || data > file.size()) continue;

        const std::uint64_t available = file.size() - data;
        const bool text = h.file_type == oku::TYPE_TEXT;
        const std::uint64_t most = h.method == 0 ? std::min<std::uint64_t>(h.compressed_size, available)
                                                 : std::uint64_t{h.original_size} + 256;
        budget += most * (text ? 2 : 1);
        if (budget > EXTRACT_OUTPUT_LIMIT) {
            view.too_large = true;
            return view;
        }

        oku::MemberParams p;
        p.method = static_cast<std::uint8_t>(h.method);
        p.compressed_size = h.compressed_size;
        p.original_size = h.original_size;
        p.garbled = h.is_garbled;
        p.password_modifier = h.password_modifier;
        p.password = password;
        p.data_position = static_cast<std::int64_t>(data);
        std::size_t read_at = data;
        std::string decoded;
        const auto source = [&](std::uint8_t* dst, std::size_t n) {
            const std::size_t got = std::min(n, file.size() - read_at);
            std::memcpy(dst, file.data() + read_at, got);
            read_at += got;
            return got;
        };
        const auto block = [&](std::span<const std::uint8_t> b) {
            decoded.append(reinterpret_cast<const char*>(b.data()), b.size());
            return true;
        };
        const auto progress = [](std::uint32_t) {};
        const oku::DecodeResult r = oku::decode_member(workspace, p, source, oku::BlockSink{block, progress});
        const bool bad_data = r.status == oku::DecodeStatus::BadTable || r.status == oku::DecodeStatus::DataRanOut;
        if (bad_data && h.is_garbled) view.garbled_broken = true;

        CandidateMember m;
        m.good = r.status == oku::DecodeStatus::Done && r.remaining == 0 &&
                 oku::crc32_of(decoded.data(), decoded.size()) == h.file_crc;
        m.text = text;
        m.continued = h.is_continued;
        m.position = h.extended_position;
        m.written = written_form(decoded, text, h.host_os != oku::HOST_MSDOS);
        view.members.push_back(std::move(m));
    }
    return view;
}

// The file before, continued by a part written at a position (for a text part counted as its
// text reads, CR LF as one byte), the bytes after the part kept; nothing when the file is
// shorter than the position (the run ends with "Can't seek to position").
inline std::optional<std::string> continued_file(const std::string& before, std::uint32_t position,
                                                 const std::string& part, bool text) {
    std::size_t offset = 0;
    if (!text) {
        if (before.size() < position) return std::nullopt;
        offset = position;
    } else {
        for (std::uint32_t done = 0; done < position; ++done) {
            if (offset >= before.size()) return std::nullopt;
            offset += before[offset] == '\r' && offset + 1 < before.size() && before[offset + 1] == '\n' ? 2 : 1;
        }
    }
    std::string out = before.substr(0, offset) + part;
    if (before.size() > out.size()) out += before.substr(out.size());
    return out;
}

// The contents a file below the target may have (see check 3); nothing when there are too many.
inline std::optional<std::unordered_set<std::string>> acceptable_contents(const ArchiveView& view, bool kept_said) {
    std::unordered_set<std::string> ok;
    for (const CandidateMember& m : view.members)
        if (m.good || kept_said) ok.insert(m.written);
    for (const CandidateMember& m : view.members) {
        if (!m.continued || !(m.good || kept_said)) continue;
        const std::vector<std::string> before(ok.begin(), ok.end());
        for (const std::string& file : before) {
            if (auto at_position = continued_file(file, m.position, m.written, m.text)) ok.insert(std::move(*at_position));
            ok.insert(file + m.written);
        }
        if (ok.size() > ACCEPTABLE_CONTENTS_MAX) return std::nullopt;
    }
    return ok;
}

// ---- The file system around the run --------------------------------------------------------

// One entry as lstat and its bytes show it.
struct EntryState {
    std::string path;
    mode_t mode = 0;
    off_t size = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::string bytes;  // a regular file's content, a link's target
    bool operator==(const EntryState&) const = default;
};

inline std::string read_all(int fd) {
    std::string out;
    char buffer[16384];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

inline std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

inline std::optional<EntryState> entry_state(int dir, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    EntryState e{path, st.st_mode, st.st_size, st.st_ino, st.st_nlink, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), {}};
    if (S_ISREG(st.st_mode)) {
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            e.bytes = read_all(fd);
            ::close(fd);
        }
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlinkat(dir, name.c_str(), target, sizeof target);
        if (n > 0) e.bytes.assign(target, static_cast<std::size_t>(n));
    }
    return e;
}

inline std::vector<std::string> entry_names(int dir) {
    std::vector<std::string> names;
    const int fd = ::dup(dir);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0) ::close(fd);
        return names;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a directory's contents, never following a link, opening closed directories first.
inline void remove_contents(int dir) {
    for (const std::string& name : entry_names(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(dir, name.c_str(), 0700, 0);
            const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_contents(sub);
                ::close(sub);
            }
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, name.c_str(), 0);
        }
    }
}

class ExtractSandbox {
public:
    ExtractSandbox() {
        const char* shm = "/dev/shm";
        const char* tmp = std::getenv("TMPDIR");
        struct stat st {};
        std::string parent = ::stat(shm, &st) == 0 && S_ISDIR(st.st_mode) && ::access(shm, W_OK) == 0
                                 ? shm
                                 : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
        std::string templ = parent + "/oku-extract-fuzz-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) fail("cannot make the sandbox");
        root_ = templ;
        root_fd_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        home_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        null_fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        messages_fd_ = ::memfd_create("oku-extract-fuzz-messages", MFD_CLOEXEC);
        if (root_fd_ < 0 || home_fd_ < 0 || null_fd_ < 0 || messages_fd_ < 0) fail("cannot open the sandbox");
        // Files outside the target, under names members are likely to use.
        ::mkdirat(root_fd_, "outside", 0755);
        ::mkdirat(root_fd_, "outside/DIR", 0755);
        ::mkdirat(root_fd_, "outside/SUB", 0755);
        plant("outside/FILE.TXT", "outside file\r\n", 0644);
        plant("outside/README.TXT", "outside readme\r\n", 0444);
        plant("outside/DATA.BIN", std::string("\x00\x01\x02\xFF", 4), 0600);
        plant("outside/DIR/FILE.TXT", "outside dir file\r\n", 0644);
    }

    ~ExtractSandbox() { remove(); }

    // Removes the sandbox (also before the process aborts on a fault); nothing may run after.
    void remove() {
        if (root_fd_ < 0) return;
        ::fchdir(home_fd_);
        remove_contents(root_fd_);
        ::rmdir(root_.c_str());
        for (int* fd : {&root_fd_, &home_fd_, &null_fd_, &messages_fd_}) {
            ::close(*fd);
            *fd = -1;
        }
    }

    ExtractSandbox(const ExtractSandbox&) = delete;
    ExtractSandbox& operator=(const ExtractSandbox&) = delete;

    // Called after the run and before the checks, with the sandbox's and the target's
    // descriptors: tests of the checks themselves change what the run left.
    std::function<void(int root, int target)> after_run;

    // One input; "" when every check holds, else the fault. The input runs twice, with one thread
    // and with several, and each run is checked; then the two must agree (check 4).
    std::string run(const std::uint8_t* data, std::size_t size) {
        if (size == 0) return {};
        const ExtractRun how = extract_run(data[0]);
        std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        if (how.repair_crcs) repair_header_crcs(bytes);
        const std::string_view file = bytes;
        const ArchiveView view = view_archive(file, how.password ? EXTRACT_PASSWORD : std::string_view());
        if (view.too_large || (how.password && view.garbled_broken)) return {};

        const RunOutcome one = run_once(how, file, view, 1);
        if (!one.fault.empty()) return one.fault;
        const unsigned threads = threads_for(size);
        const RunOutcome many = run_once(how, file, view, threads);
        const std::string with = "with " + std::to_string(threads) + " threads";
        if (!many.fault.empty()) return with + ": " + many.fault;
        std::string fault;
        if (many.code != one.code)
            fault = "exit code " + std::to_string(many.code) + ", with one thread " + std::to_string(one.code) + "\n";
        if (many.messages != one.messages) fault += "other messages\n";
        if (many.target != one.target) {
            fault += "another target:\n";
            for (const EntryState& e : one.target)
                if (std::find(many.target.begin(), many.target.end(), e) == many.target.end())
                    fault += "  one thread: " + describe(e) + "\n";
            for (const EntryState& e : many.target)
                if (std::find(one.target.begin(), one.target.end(), e) == one.target.end())
                    fault += "  " + with + ": " + describe(e) + "\n";
        }
        if (fault.empty()) return {};
        fault = "the run " + with + " differs from the one with one thread: " + fault + "run: oku";
        for (const std::string& a : many.args) fault += " " + a;
        return fault + "\nits messages with one thread:\n" + one.messages + "\n" + with + ":\n" + many.messages;
    }

    // The threads of an input's second run: 2 to 5, so that one or several workers decode ahead.
    static unsigned threads_for(std::size_t size) { return 2 + static_cast<unsigned>(size % 4); }

private:
    // What one run left: its fault ("" when checks 1 to 3 hold), exit code, messages, and the
    // target's tree.
    struct RunOutcome {
        std::string fault;
        int code = -1;
        std::vector<std::string> args;
        std::string messages;
        std::vector<EntryState> target;
    };

    // One run of the archive file with this many threads (OKU_THREADS), in a fresh sandbox.
    RunOutcome run_once(const ExtractRun& how, std::string_view file, const ArchiveView& view, unsigned threads) {
        RunOutcome outcome;
        // The sandbox as every run finds it.
        const std::string archive = root_ + "/FUZZ.OKU";
        plant("FUZZ.OKU", file, 0644);
        const std::int64_t since = now_ns();
        const int target_fd = fresh_target();
        if (target_fd < 0) {
            outcome.fault = "cannot make the target directory";
            return outcome;
        }
        const std::vector<EntryState> before = outside_state();
        ::ftruncate(messages_fd_, 0);
        ::lseek(messages_fd_, 0, SEEK_SET);

        std::vector<std::string>& args = outcome.args;
        args = how.args;
        args.push_back(archive);
        if (how.base_directory) args.push_back(std::string(TARGET_NAME) + "/");
        if (::fchdir(how.base_directory ? root_fd_ : target_fd) != 0) {
            ::close(target_fd);
            outcome.fault = "cannot enter the sandbox";
            return outcome;
        }
        const int first_free = lowest_free_descriptor();
        oku::RunIo io;
        io.in_fd = null_fd_;
        io.out_fd = messages_fd_;
        io.err_fd = messages_fd_;
        const std::string count = std::to_string(threads);
        io.getenv = [count](const std::string& name) {
            return name == oku::THREADS_VARIABLE ? std::optional<std::string>(count) : std::nullopt;
        };
        const int code = oku::run_program(args, io);
        const int first_free_after = lowest_free_descriptor();
        ::fchdir(home_fd_);
        if (after_run) after_run(root_fd_, target_fd);
        outcome.code = code;
        ::lseek(messages_fd_, 0, SEEK_SET);
        outcome.messages = read_all(messages_fd_);
        outcome.target = target_state(target_fd, since);

        std::string& fault = outcome.fault;
        if (code < 0 || code > 8) fault = "exit code " + std::to_string(code);
        if (fault.empty() && first_free_after != first_free)
            fault = "a descriptor stayed open (lowest free " + std::to_string(first_free) + " before, " +
                    std::to_string(first_free_after) + " after)";
        if (fault.empty()) fault = compare_outside(before, outside_state());
        if (fault.empty() && !how.recovery) fault = check_target(target_fd, view);
        ::close(target_fd);
        if (!fault.empty()) {
            fault += "\nrun: oku";
            for (const std::string& a : args) fault += " " + a;
            fault += "\nits messages:\n" + outcome.messages;
        }
        return outcome;
    }

    static std::int64_t now_ns() {
        timespec t {};
        ::clock_gettime(CLOCK_REALTIME, &t);
        return nanoseconds(t);
    }

    // The target's tree as two runs of one input must leave it alike: every entry's path, mode,
    // size and bytes (a link: its target), and its modification time unless it was set while the
    // sandbox was made or the program ran (file times come from a coarse clock: from a second
    // before since on). Inodes and change times are the run's own.
    static std::vector<EntryState> target_state(int target_fd, std::int64_t since) {
        std::vector<EntryState> out;
        add_target_tree(target_fd, std::string(TARGET_NAME) + "/", since - 1000000000, out);
        return out;
    }

    static void add_target_tree(int dir, const std::string& prefix, std::int64_t since, std::vector<EntryState>& out) {
        for (const std::string& name : entry_names(dir)) {
            std::optional<EntryState> e = entry_state(dir, name, prefix + name);
            if (!e) continue;
            e->inode = 0;
            e->changed = 0;
            if (e->modified >= since) e->modified = 0;
            out.push_back(*e);
            if (S_ISDIR(e->mode)) {
                const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    add_target_tree(sub, prefix + name + "/", since, out);
                    ::close(sub);
                }
            }
        }
    }

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "extract fuzz: %s: %s\n", what, std::strerror(errno));
        std::abort();
    }

    void plant(const char* name, std::string_view bytes, mode_t mode) {
        ::unlinkat(root_fd_, name, 0);
        const int fd = ::openat(root_fd_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail(name);
        ::close(fd);
        ::fchmodat(root_fd_, name, mode, 0);
    }

    static int lowest_free_descriptor() {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        return fd;
    }

    // The target emptied and made anew, with its two links out; its descriptor.
    int fresh_target() {
        const int old = ::openat(root_fd_, TARGET_NAME.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (old >= 0) {
            remove_contents(old);
            ::close(old);
            ::unlinkat(root_fd_, TARGET_NAME.data(), AT_REMOVEDIR);
        }
        if (::mkdirat(root_fd_, TARGET_NAME.data(), 0755) != 0) return -1;
        const int fd = ::openat(root_fd_, TARGET_NAME.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::symlinkat("../outside", fd, "LINK") != 0 ||
            ::symlinkat("../outside/FILE.TXT", fd, "FLINK.TXT") != 0)
            return -1;
        return fd;
    }

    // Everything of the sandbox but the target's contents: the planted links are taken in.
    std::vector<EntryState> outside_state() const {
        std::vector<EntryState> out;
        if (auto e = entry_state(root_fd_, ".", ".")) out.push_back(*e);
        add_tree(root_fd_, "", out);
        return out;
    }

    void add_tree(int dir, const std::string& prefix, std::vector<EntryState>& out) const {
        for (const std::string& name : entry_names(dir)) {
            const std::string path = prefix + name;
            if (path == TARGET_NAME) {
                // The target itself may change; of its contents only the planted links are outside.
                struct stat st {};
                const bool is_dir = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                out.push_back(EntryState{path, static_cast<mode_t>(is_dir ? S_IFDIR : 0), 0, 0, 0, 0, 0, {}});
                const int sub = is_dir ? ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
                for (const char* link : {"LINK", "FLINK.TXT"}) {
                    std::optional<EntryState> e = sub >= 0 ? entry_state(sub, link, path + "/" + link) : std::nullopt;
                    out.push_back(e.value_or(EntryState{path + "/" + link + " (gone)", 0, 0, 0, 0, 0, 0, {}}));
                }
                if (sub >= 0) ::close(sub);
                continue;
            }
            std::optional<EntryState> e = entry_state(dir, name, path);
            if (!e) continue;
            out.push_back(*e);
            if (S_ISDIR(e->mode)) {
                const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    add_tree(sub, path + "/", out);
                    ::close(sub);
                }
            }
        }
    }

    static std::string describe(const EntryState& e) {
        char text[200];
        std::snprintf(text, sizeof text, "mode %o, %lld bytes, inode %llu, %llu links, modified %lld, changed %lld",
                      static_cast<unsigned>(e.mode), static_cast<long long>(e.size),
                      static_cast<unsigned long long>(e.inode), static_cast<unsigned long long>(e.links),
                      static_cast<long long>(e.modified), static_cast<long long>(e.changed));
        return e.path + ": " + text;
    }

    static std::string compare_outside(const std::vector<EntryState>& before, const std::vector<EntryState>& after) {
        if (before == after) return {};
        std::string fault = "something outside the target changed:\n";
        for (const EntryState& e : before)
            if (std::find(after.begin(), after.end(), e) == after.end()) fault += "  before: " + describe(e) + "\n";
        for (const EntryState& e : after)
            if (std::find(before.begin(), before.end(), e) == before.end()) fault += "  after:  " + describe(e) + "\n";
        return fault;
    }

    // Check 3 over the target's tree.
    std::string check_target(int target_fd, const ArchiveView& view) {
        ::lseek(messages_fd_, 0, SEEK_SET);
        const std::string messages = read_all(messages_fd_);
        const bool kept_said = messages.find(" as far as it was written\n") != std::string::npos;
        const std::optional<std::unordered_set<std::string>> ok = acceptable_contents(view, kept_said);
        return check_tree(target_fd, std::string(TARGET_NAME) + "/", ok ? &*ok : nullptr, true);
    }

    static std::string check_tree(int dir, const std::string& prefix, const std::unordered_set<std::string>* ok,
                                  bool top) {
        for (const std::string& name : entry_names(dir)) {
            if (top && (name == "LINK" || name == "FLINK.TXT")) continue;
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::string path = prefix + name;
            if (S_ISDIR(st.st_mode)) {
                ::fchmodat(dir, name.c_str(), st.st_mode | 0700, 0);
                const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) return path + ": a directory that cannot be read";
                std::string fault = check_tree(sub, path + "/", ok, false);
                ::close(sub);
                if (!fault.empty()) return fault;
            } else if (S_ISREG(st.st_mode)) {
                if (ok == nullptr) continue;
                ::fchmodat(dir, name.c_str(), st.st_mode | 0400, 0);
                const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) return path + ": a file that cannot be read";
                const std::string bytes = read_all(fd);
                ::close(fd);
                if (ok->count(bytes) == 0)
                    return path + ": " + std::to_string(bytes.size()) +
                           " bytes that are the content of no member whose CRC passed";
            } else {
                return path + ": left below the target with mode " + std::to_string(st.st_mode) +
                       ", neither a file nor a directory";
            }
        }
        return {};
    }

    std::string root_;
    int root_fd_ = -1;
    int home_fd_ = -1;
    int null_fd_ = -1;
    int messages_fd_ = -1;
};

}  // namespace okufuzz
