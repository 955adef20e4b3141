// The target tree over openat, mkdirat, renameat2 and unlinkat.
#include "platform/target_tree.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/fs.hpp"
#include "platform/paths.hpp"

namespace oku::platform {
namespace {

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The key of a directory: the user's part as given, then the components below it joined by '\'.
std::string key_of(std::string_view user, const std::vector<std::string_view>& below, std::size_t count) {
    std::string key(user);
    key.push_back('\0');
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) key.push_back('\\');
        key.append(below[i]);
    }
    return key;
}

DirectoryRef find_held(TargetTree& tree, const std::string& key) {
    const auto it = tree.by_key.find(key);
    if (it == tree.by_key.end()) return nullptr;
    tree.recent.splice(tree.recent.begin(), tree.recent, it->second);
    return it->second->directory;
}

void hold(TargetTree& tree, std::string key, DirectoryRef dir) {
    if (tree.by_key.count(key) != 0) return;
    tree.recent.push_front({key, std::move(dir)});
    tree.by_key[std::move(key)] = tree.recent.begin();
    if (tree.recent.size() > HELD_DIRECTORIES_MAX) {
        tree.by_key.erase(tree.recent.back().key);
        tree.recent.pop_back();
    }
}

// The directory's picture brought up to date; false when it cannot be read.
bool current_picture(HeldDirectory& dir) {
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0) return false;
    return picture_is_current(dir.picture, st) || take_picture(dir.picture, dir.fd, st);
}

// The spelling of name in the directory that equals it ignoring case, or "".
std::string spelling_ignoring_case(HeldDirectory& dir, std::string_view name) {
    if (!current_picture(dir)) return {};
    return spelling_in(dir.picture, dir.fd, name);
}

// The program changed the directory: the picture follows.
void note_change(HeldDirectory& dir, std::string_view name, bool present) { note_in_picture(dir.picture, name, present); }

// One step below a held directory, no link followed.
struct Step {
    Reach status;
    int fd;
};

Step open_below(HeldDirectory& parent, std::string_view name) {
    const std::string spelled(name);
    int fd = ::openat(parent.fd, spelled.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        const std::string found = spelling_ignoring_case(parent, name);
        if (found.empty()) return {Reach::Missing, -1};
        fd = ::openat(parent.fd, found.c_str(), DIRECTORY_FLAGS | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) return {Reach::Missing, -1};
    }
    if (fd >= 0) return {Reach::Reached, fd};
    if (errno != ENOTDIR && errno != ELOOP) return {Reach::Failed, -1};
    // Something stands there that is no directory: a link, or anything else.
    const Entry e = look_up_entry(parent, name);
    if (e.kind == EntryKind::Link) return {Reach::Link, -1};
    if (e.kind == EntryKind::Missing) return {Reach::Missing, -1};
    return {Reach::NotDirectory, -1};
}

// The user's directory, opened by its path.
Step open_user_directory(std::string_view user) {
    const std::string host = user.empty() ? std::string(".") : host_path(user);
    if (host.empty()) return {Reach::Failed, -1};
    const int fd = ::open(host.c_str(), DIRECTORY_FLAGS);
    if (fd >= 0) return {Reach::Reached, fd};
    if (errno == ENOENT) return {Reach::Missing, -1};
    if (errno == ENOTDIR) return {Reach::NotDirectory, -1};
    return {Reach::Failed, -1};
}

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Link;
    return EntryKind::Other;
}

// A name for a temporary file that no run is likely to have used: the process, a counter and the
// clock, mixed and written with 32 characters.
std::string temporary_name() {
    static uint64_t counter = 0;
    static const uint64_t process = static_cast<uint64_t>(::getpid());
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = process * 0x9E3779B97F4A7C15ull ^ ++counter * 0xBF58476D1CE4E5B9ull ^
                 static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30;
    constexpr std::string_view DIGITS = "0123456789abcdefghijklmnopqrstuv";
    std::string name(TEMPORARY_PREFIX);
    for (int i = 0; i < 8; ++i) {
        x ^= x >> 29;
        x *= 0x94D049BB133111EBull;
        name.push_back(DIGITS[(x >> 59) & 31]);
    }
    name.append(TEMPORARY_SUFFIX);
    return name;
}

// Tries for a free temporary name at most this often.
constexpr int TEMPORARY_ATTEMPTS = 16;

// How this process gives an unnamed file a name: through the descriptor itself (AT_EMPTY_PATH), or
// through its name in /proc when that needs a privilege the process lacks; found out once.
enum class Linking { Unknown, Descriptor, ProcSelf, None };
Linking linking = Linking::Unknown;
bool unnamed_allowed = true;

bool link_by(Linking how, int fd, int dir_fd, const char* name) {
    if (how == Linking::Descriptor) return ::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0;
    if (how != Linking::ProcSelf) return false;
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

bool link_unnamed(int fd, int dir_fd, const char* name) { return link_by(linking, fd, dir_fd, name); }

// Whether unnamed files can be given a name: tried once with a file of no consequence. A file
// system without unnamed files leaves the question open for another.
bool can_link_unnamed(HeldDirectory& dir) {
    if (!unnamed_allowed) return false;
    if (linking != Linking::Unknown) return linking != Linking::None;
    const int probe = ::openat(dir.fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (probe < 0) return false;
    linking = Linking::None;
    for (const Linking how : {Linking::Descriptor, Linking::ProcSelf}) {
        const std::string name = temporary_name();
        if (link_by(how, probe, dir.fd, name.c_str())) {
            ::unlinkat(dir.fd, name.c_str(), 0);
            linking = how;
            break;
        }
    }
    ::close(probe);
    return linking != Linking::None;
}

}  // namespace

HeldDirectory::~HeldDirectory() {
    if (fd >= 0) ::close(fd);
}

Reached reach_directory(TargetTree& tree, std::string_view dos_path, std::size_t user_length) {
    const std::string_view user = dos_path.substr(0, std::min(user_length, dos_path.size()));
    const std::string_view rest = dos_path.substr(user.size());
    const std::vector<std::string_view> below = path_components(rest);

    // The deepest directory of the path already held.
    std::size_t depth = below.size();
    DirectoryRef dir;
    for (;; --depth) {
        dir = find_held(tree, key_of(user, below, depth));
        if (dir || depth == 0) break;
    }
    if (!dir) {
        const Step s = open_user_directory(user);
        if (s.status != Reach::Reached) return {s.status, nullptr, user.size()};
        dir = std::make_shared<HeldDirectory>(s.fd);
        hold(tree, key_of(user, below, 0), dir);
    }
    for (; depth < below.size(); ++depth) {
        const Step s = open_below(*dir, below[depth]);
        if (s.status != Reach::Reached) {
            const std::size_t end = static_cast<std::size_t>(below[depth].data() + below[depth].size() - dos_path.data());
            return {s.status, nullptr, end};
        }
        dir = std::make_shared<HeldDirectory>(s.fd);
        hold(tree, key_of(user, below, depth + 1), dir);
    }
    return {Reach::Reached, dir, dos_path.size()};
}

void release_directories(TargetTree& tree) {
    tree.by_key.clear();
    tree.recent.clear();
}

Entry look_up_entry(HeldDirectory& dir, std::string_view name) {
    Entry e;
    e.name = std::string(name);
    struct stat st {};
    if (::fstatat(dir.fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return e;
        const std::string found = spelling_ignoring_case(dir, name);
        if (found.empty() || ::fstatat(dir.fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return e;
        e.name = found;
    }
    e.kind = kind_of(st.st_mode);
    e.timestamp = dos_timestamp_from_time(static_cast<int64_t>(st.st_mtime));
    e.attributes = dos_attributes(st, e.name);
    e.permissions = st.st_mode & 0777;
    e.other_links = S_ISREG(st.st_mode) && st.st_nlink > 1;
    return e;
}

bool make_directory_in(HeldDirectory& dir, std::string_view name) {
    const std::string n(name);
    if (::mkdirat(dir.fd, n.c_str(), 0777) != 0) return false;
    note_change(dir, name, true);
    return true;
}

void allow_unnamed_staging(bool allowed) { unnamed_allowed = allowed; }

bool create_staged(HeldDirectory& dir, File& f, std::string& name, int permissions) {
    close_file(f);
    name.clear();
    int fd = can_link_unnamed(dir) ? ::openat(dir.fd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666) : -1;
    // Where there are no unnamed files (or they cannot be made here), a named one; whatever stops
    // that stops the member.
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && fd < 0; ++attempt) {
        name = temporary_name();
        fd = ::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) {
        name.clear();
        return false;
    }
    if (permissions >= 0) ::fchmod(fd, static_cast<mode_t>(permissions & 0777));
    adopt_regular_fd(f, fd, false);
    return true;
}

InPlace open_in_place(HeldDirectory& dir, std::string_view name, File& f) {
    close_file(f);
    const std::string n(name);
    // No link followed, and no wait for a FIFO's other end: only a regular file is kept.
    const int fd = ::openat(dir.fd, n.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? InPlace::Link : InPlace::Failed;
    struct stat st {};
    InPlace result = InPlace::Opened;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        result = InPlace::Failed;
    else if (st.st_nlink > 1)
        result = InPlace::OtherLinks;
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        result = InPlace::Failed;  // the sharing mode: nobody else may write it meanwhile
    if (result != InPlace::Opened) {
        ::close(fd);
        return result;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    adopt_regular_fd(f, fd, true);
    return InPlace::Opened;
}

bool may_replace(HeldDirectory& dir, std::string_view name) {
    const std::string n(name);
    const int fd = ::openat(dir.fd, n.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

Placed place_staged(HeldDirectory& dir, File& f, const std::string& temporary, std::string_view to, bool replace,
                    bool whole_only) {
    const std::string target(to);
    Placed placed = Placed::Failed;
    if (temporary.empty()) {
        // An unnamed file gets its name by a link while it is open: the link fails when the name is
        // taken; over a file it is to replace, it is linked under a temporary name and renamed.
        if (!replace) {
            placed = link_unnamed(f.fd, dir.fd, target.c_str()) ? Placed::Placed : errno == EEXIST ? Placed::Exists : Placed::Failed;
        } else {
            std::string linked;
            for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS && linked.empty(); ++attempt) {
                const std::string candidate = temporary_name();
                if (link_unnamed(f.fd, dir.fd, candidate.c_str()))
                    linked = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (!linked.empty()) {
                placed = ::renameat(dir.fd, linked.c_str(), dir.fd, target.c_str()) == 0 ? Placed::Placed : Placed::Failed;
                if (placed != Placed::Placed) ::unlinkat(dir.fd, linked.c_str(), 0);
            }
        }
        if (!close_file(f) && whole_only && placed == Placed::Placed) {
            // The last bytes did not reach the file after all: it does not stay under the name.
            ::unlinkat(dir.fd, target.c_str(), 0);
            placed = Placed::Failed;
        }
    } else {
        if (close_file(f) || !whole_only) {
            int r = ::renameat2(dir.fd, temporary.c_str(), dir.fd, target.c_str(), replace ? 0 : RENAME_NOREPLACE);
            if (r != 0 && !replace && errno == EINVAL) {
                // A file system without the no-replace rename: a new link fails just as well when the
                // name is taken, then the temporary name goes.
                r = ::linkat(dir.fd, temporary.c_str(), dir.fd, target.c_str(), 0);
                if (r == 0) ::unlinkat(dir.fd, temporary.c_str(), 0);
            }
            placed = r == 0 ? Placed::Placed : errno == EEXIST ? Placed::Exists : Placed::Failed;
        }
        if (placed != Placed::Placed) ::unlinkat(dir.fd, temporary.c_str(), 0);
    }
    if (placed == Placed::Placed) note_change(dir, to, true);
    return placed;
}

void discard_staged(HeldDirectory& dir, File& f, const std::string& temporary) {
    close_file(f);
    if (!temporary.empty()) ::unlinkat(dir.fd, temporary.c_str(), 0);
}

bool remove_entry(HeldDirectory& dir, std::string_view name) {
    const std::string n(name);
    if (::unlinkat(dir.fd, n.c_str(), 0) != 0) return false;
    note_change(dir, name, false);
    return true;
}

bool set_entry_timestamp(HeldDirectory& dir, std::string_view name, uint32_t dos_timestamp) {
    const int64_t t = time_from_dos_timestamp(dos_timestamp);
    if (t == -1) return false;
    const timespec times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
    const std::string n(name);
    return ::utimensat(dir.fd, n.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace oku::platform
