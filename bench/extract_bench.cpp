// Extraction of many files by the whole program beside unzip and tar, on the same files in one
// run:
//   16,000 small files from /usr (about 140 MB, several hundred directories)
//                              oku x -y FILES.OKU  beside unzip -q FILES.ZIP  and tar -xf FILES.TAR
//   2,582 pieces of 26,000 bytes of the same data, in one directory
//                              oku x -y PIECES.OKU beside tar -xf PIECES.TAR
//   the peak resident size of oku x for the 16,000 files and for 2,000 of them (every eighth),
//   by wait4: extraction keeps nothing per file, so the two should be about equal.
//
// The files: below /usr, the regular files of 1 byte to 48 KiB whose path holds only letters,
// digits and ". _ - +", grouped by directory in byte order of their paths; each directory that
// holds at least 16 of them gives its first 48, until 16,000 are taken (a name that differs from
// one already taken only in case is passed over, as are directories spelled so). Their paths
// below /usr, in upper case as a DOS archiver stores them, are the member names. The test writer
// packs every member with method 1; zip -6 and tar pack the same files, written out under the
// same names.
//
// Every command runs in a fresh directory on the file system of the archives, after sync, with
// a clean environment and standard input and output from and to /dev/null; the commands of a
// race run in turn, best of several runs. The first run of each is checked: exit code 0 and every
// file there with its size. Ratios below 1: oku is faster.
//
// Usage: extract_bench [DIR]   DIR: make the archives there and keep them (to trace a run of
//                              the program by hand); without it a temporary directory is used.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace {

using okubench::Outcome;
using okubench::run_program;
using okubench::write_file;
namespace fs = std::filesystem;

constexpr std::size_t FILE_COUNT = 16000;
constexpr std::uintmax_t FILE_SIZE_MAX = 48 * 1024;
constexpr std::size_t FILES_PER_DIRECTORY_MIN = 16;   // directories with fewer are passed over
constexpr std::size_t FILES_PER_DIRECTORY_MAX = 48;   // the first ones of a directory taken
constexpr std::size_t FEW_EVERY = 8;                  // the smaller archive: every eighth file
constexpr std::size_t PIECE_COUNT = 2582;
constexpr std::size_t PIECE_SIZE = 26000;
constexpr int RUNS = 5;
constexpr int PEAK_RUNS = 3;
constexpr int METHOD = 1;

// Goals, as ratios of oku's time to the reference's.
constexpr double GOAL_FILES_TAR = 1.5;
constexpr double GOAL_FILES_UNZIP = 0.6;
constexpr double GOAL_PIECES_TAR = 1.3;

struct Chosen {
    std::string name;   // the path below the root, '/' separated, in upper case
    std::string bytes;
};

bool plain_name(const std::string& path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-' || c == '+' || c == '/';
    });
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The files described at the top, read from root.
std::vector<Chosen> choose_files(const fs::path& root) {
    std::map<std::string, std::vector<std::string>> by_directory;  // directory -> file names
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        const std::uintmax_t size = it->file_size(ec);
        if (ec || size == 0 || size > FILE_SIZE_MAX) continue;
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (!plain_name(relative)) continue;
        const auto slash = relative.rfind('/');
        const std::string directory = slash == std::string::npos ? "" : relative.substr(0, slash);
        by_directory[directory].push_back(relative);
    }
    std::vector<Chosen> chosen;
    std::map<std::string, std::string> spelling;  // upper-cased path -> the one taken
    const auto free_name = [&spelling](const std::string& path) {
        const auto [it, fresh] = spelling.emplace(upper(path), path);
        return fresh || it->second == path;
    };
    for (auto& [directory, files] : by_directory) {
        if (chosen.size() >= FILE_COUNT) break;
        if (files.size() < FILES_PER_DIRECTORY_MIN) continue;
        bool directory_free = true;
        for (std::size_t at = directory.find('/'); directory_free; at = directory.find('/', at + 1)) {
            directory_free = free_name(directory.substr(0, at));
            if (at == std::string::npos) break;
        }
        if (!directory_free) continue;
        std::sort(files.begin(), files.end());
        std::size_t taken = 0;
        for (const std::string& file : files) {
            if (taken == FILES_PER_DIRECTORY_MAX || chosen.size() == FILE_COUNT) break;
            if (!free_name(file)) continue;
            std::string bytes = okubench::read_file(root / file);
            if (bytes.empty()) continue;
            chosen.push_back({upper(file), std::move(bytes)});
            ++taken;
        }
    }
    return chosen;
}

// The member name of a path: '\' separated.
std::string member_name(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// An archive of the files, each packed with METHOD, written to path.
void write_archive(const fs::path& path, const std::vector<const Chosen*>& files) {
    okutest::Archive a;
    a.members.reserve(files.size());
    for (const Chosen* f : files) a.members.push_back(okutest::packed_member(member_name(f->name), f->bytes, METHOD));
    write_file(path, okutest::build(a));
}

// Writes the files below dir and returns the entries directly in dir, sorted.
std::vector<std::string> write_tree(const fs::path& dir, const std::vector<const Chosen*>& files) {
    std::set<std::string> top;
    for (const Chosen* f : files) {
        const fs::path path = dir / f->name;
        fs::create_directories(path.parent_path());
        write_file(path, f->bytes);
        top.insert(f->name.substr(0, f->name.find('/')));
    }
    return {top.begin(), top.end()};
}

void run_in(const fs::path& dir, const std::vector<std::string>& args) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    const Outcome o = run_program(args);
    fs::current_path(back);
    if (o.exit_code != 0) {
        std::printf("FAILED: %s exited with %d\n", args[0].c_str(), o.exit_code);
        std::exit(1);
    }
}

// Every file's path and size below dir (directories aside), to compare one extraction with another.
std::map<std::string, std::uintmax_t> sizes_below(const fs::path& dir) {
    std::map<std::string, std::uintmax_t> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) found[fs::relative(e.path(), dir).generic_string()] = e.file_size();
    return found;
}

// A command raced with others, and its best time.
struct Contender {
    std::string label;
    std::vector<std::string> args;
    double best = 1e300;
};

// Runs args in a fresh directory scratch/OUT, made after the previous one is removed and the
// file system synced; standard output goes to out_path. The run must end with exit code 0 and,
// when check is set, leave expected there.
Outcome fresh_run(const std::vector<std::string>& args, const fs::path& scratch, const std::string& out_path,
                  bool check, const std::map<std::string, std::uintmax_t>& expected) {
    const fs::path out = scratch / "OUT";
    const fs::path back = fs::current_path();
    fs::remove_all(out);
    fs::create_directory(out);
    ::sync();
    fs::current_path(out);
    const Outcome o = run_program(args, out_path.c_str());
    fs::current_path(back);
    if (o.exit_code != 0) {
        std::printf("FAILED: %s exited with %d\n", args[0].c_str(), o.exit_code);
        std::exit(1);
    }
    if (check && sizes_below(out) != expected) {
        std::printf("FAILED: %s did not write the files expected\n", args[0].c_str());
        std::exit(1);
    }
    return o;
}

// Runs the contenders in turn, runs times each; the first run of each is checked.
void race(std::vector<Contender>& contenders, const fs::path& scratch, int runs,
          const std::map<std::string, std::uintmax_t>& expected) {
    for (int run = 0; run < runs; ++run)
        for (Contender& c : contenders)
            c.best = std::min(c.best, fresh_run(c.args, scratch, "/dev/null", run == 0, expected).seconds);
    fs::remove_all(scratch / "OUT");
}

// The largest peak resident size, in KiB, of runs of args, each started by a fresh copy of this
// program (see peak_main).
long peak_of(const std::vector<std::string>& args, const fs::path& scratch, int runs,
             const std::map<std::string, std::uintmax_t>& expected) {
    std::vector<std::string> measured = {fs::read_symlink("/proc/self/exe").string(), "--peak"};
    measured.insert(measured.end(), args.begin(), args.end());
    const std::string report = (scratch / "PEAK").string();
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        fresh_run(measured, scratch, report, run == 0, expected);
        peak = std::max(peak, std::atol(okubench::read_file(report).c_str()));
    }
    fs::remove_all(scratch / "OUT");
    fs::remove(report);
    return peak;
}

void report(const Contender& c, std::size_t files) {
    std::printf("  %-26s %9.1f ms   %7.1f us per file\n", c.label.c_str(), c.best * 1e3, c.best * 1e6 / static_cast<double>(files));
}

void report_ratio(const Contender& a, const Contender& b, double goal) {
    std::printf("  %s / %s: ratio %.2f (goal at most %.2f)\n", a.label.c_str(), b.label.c_str(), a.best / b.best, goal);
}

std::map<std::string, std::uintmax_t> expected_sizes(const std::vector<const Chosen*>& files) {
    std::map<std::string, std::uintmax_t> sizes;
    for (const Chosen* f : files) sizes[f->name] = f->bytes.size();
    return sizes;
}

// Started as `extract_bench --peak PROGRAM ARGS...`: runs the program with its standard output to
// /dev/null, waits for it, prints its peak resident size in KiB (wait4's ru_maxrss) and ends with
// its exit code. A program started straight from the benchmark would count the benchmark's own
// memory as its peak: the process it begins in shares or copies the address space of the one that
// starts it, and the kernel keeps that space's peak for the program. This copy is small.
int peak_main(char** argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::execvp(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// What extracting each archive leaves: every file's path and size.
struct Expected {
    std::map<std::string, std::uintmax_t> files, few, pieces;
};

// Chooses the files and makes FILES.OKU, FEW.OKU, FILES.ZIP, FILES.TAR, PIECES.OKU and PIECES.TAR
// in dir; prints what they hold.
Expected make_archives(const fs::path& dir) {
    const std::vector<Chosen> chosen = choose_files("/usr");
    if (chosen.size() < FILE_COUNT) {
        std::printf("FAILED: /usr holds only %zu files of the kind wanted\n", chosen.size());
        std::exit(1);
    }
    std::vector<const Chosen*> all, few;
    std::string joined;
    std::set<std::string> directories;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        all.push_back(&chosen[i]);
        if (i % FEW_EVERY == 0) few.push_back(&chosen[i]);
        if (joined.size() < PIECE_COUNT * PIECE_SIZE) joined += chosen[i].bytes;
        for (std::size_t at = chosen[i].name.find('/'); at != std::string::npos; at = chosen[i].name.find('/', at + 1))
            directories.insert(chosen[i].name.substr(0, at));
    }
    std::vector<Chosen> pieces;
    for (std::size_t i = 0; i < PIECE_COUNT; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%04zu.BIN", i + 1);
        pieces.push_back({name, joined.substr(i * PIECE_SIZE, PIECE_SIZE)});
    }
    std::vector<const Chosen*> all_pieces;
    for (const Chosen& p : pieces) all_pieces.push_back(&p);
    std::uintmax_t total = 0;
    for (const Chosen& f : chosen) total += f.bytes.size();

    write_archive(dir / "FILES.OKU", all);
    write_archive(dir / "FEW.OKU", few);
    write_archive(dir / "PIECES.OKU", all_pieces);
    const fs::path files_tree = dir / "FILES", pieces_tree = dir / "PIECES";
    fs::remove_all(files_tree);
    fs::remove_all(pieces_tree);
    fs::create_directory(files_tree);
    fs::create_directory(pieces_tree);
    std::vector<std::string> zip = {"zip", "-6", "-q", "-r", (dir / "FILES.ZIP").string()};
    std::vector<std::string> tar = {"tar", "-cf", (dir / "FILES.TAR").string()};
    for (const std::string& top : write_tree(files_tree, all)) {
        zip.push_back(top);
        tar.push_back(top);
    }
    fs::remove(dir / "FILES.ZIP");
    run_in(files_tree, zip);
    run_in(files_tree, tar);
    std::vector<std::string> pieces_tar = {"tar", "-cf", (dir / "PIECES.TAR").string()};
    const std::vector<std::string> piece_names = write_tree(pieces_tree, all_pieces);
    pieces_tar.insert(pieces_tar.end(), piece_names.begin(), piece_names.end());
    run_in(pieces_tree, pieces_tar);
    fs::remove_all(files_tree);
    fs::remove_all(pieces_tree);

    std::printf("files: %zu from /usr, %ju bytes, %zu directories; method %d packs them to %ju, zip -6 to %ju, tar holds %ju\n",
                chosen.size(), total, directories.size(), METHOD,
                static_cast<uintmax_t>(fs::file_size(dir / "FILES.OKU")),
                static_cast<uintmax_t>(fs::file_size(dir / "FILES.ZIP")),
                static_cast<uintmax_t>(fs::file_size(dir / "FILES.TAR")));

    return {expected_sizes(all), expected_sizes(few), expected_sizes(all_pieces)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--peak") return peak_main(argv + 2);
    std::optional<okubench::TempDir> temporary;
    fs::path dir;
    if (argc > 1) {
        dir = fs::absolute(argv[1]);
        fs::create_directories(dir);
    } else {
        temporary.emplace("oku_extract_bench");
        dir = temporary->path;
    }
    const std::string oku = OKU_BINARY;
    const Expected expected = make_archives(dir);

    std::vector<Contender> files = {
        {"oku x -y", {oku, "x", "-y", (dir / "FILES.OKU").string()}},
        {"unzip -q", {"unzip", "-q", (dir / "FILES.ZIP").string()}},
        {"tar -xf", {"tar", "-xf", (dir / "FILES.TAR").string()}},
    };
    race(files, dir, RUNS, expected.files);
    std::printf("%zu files:\n", expected.files.size());
    for (const Contender& c : files) report(c, expected.files.size());
    report_ratio(files[0], files[2], GOAL_FILES_TAR);
    report_ratio(files[0], files[1], GOAL_FILES_UNZIP);

    std::vector<Contender> piece_race = {
        {"oku x -y", {oku, "x", "-y", (dir / "PIECES.OKU").string()}},
        {"tar -xf", {"tar", "-xf", (dir / "PIECES.TAR").string()}},
    };
    race(piece_race, dir, RUNS, expected.pieces);
    std::printf("%zu pieces of %zu bytes, method %d packs them to %ju:\n", PIECE_COUNT, PIECE_SIZE, METHOD,
                static_cast<uintmax_t>(fs::file_size(dir / "PIECES.OKU")));
    for (const Contender& c : piece_race) report(c, PIECE_COUNT);
    report_ratio(piece_race[0], piece_race[1], GOAL_PIECES_TAR);

    const long peak_all = peak_of({oku, "x", "-y", (dir / "FILES.OKU").string()}, dir, PEAK_RUNS, expected.files);
    const long peak_few = peak_of({oku, "x", "-y", (dir / "FEW.OKU").string()}, dir, PEAK_RUNS, expected.few);
    std::printf("peak resident size of oku x -y: %ld KiB for %zu files, %ld KiB for %zu (ratio %.2f, goal about 1)\n",
                peak_all, expected.files.size(), peak_few, expected.few.size(), static_cast<double>(peak_all) / static_cast<double>(peak_few));
    return 0;
}
