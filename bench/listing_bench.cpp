// Listing speed of the real program, beside cat reading the same archive file in the same run.
//
// Listing is bound by reading headers, so the cost per member must not grow with the archive: the
// benchmark writes archives of 1,000 and 50,000 small stored members (short names in a few
// directories, made by the test writer in a temporary directory) and one without members, then
// runs `oku l`, `oku l ... *.TXT`, `oku l ... !NAMES.LST` (1,000 names) and `oku v` on each,
// interleaved with `cat FILE`, best of several runs. The run on the empty archive is the fixed
// cost of a start (process, banner, include list); what the archive adds beyond it, divided by
// the number of members, is the cost per member. Its ratio between the two sizes should stay
// near 1.
//
// Every program runs with a clean environment (no OKU_SW), standard input from /dev/null and
// standard output to /dev/null. Before timing, each command runs once with its output kept, and
// its exit code and the number of files in its totals line are checked.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "writer/writer.hpp"

namespace fs = std::filesystem;
using okubench::Outcome;
using okubench::read_file;
using okubench::run_program;
using okubench::write_file;

namespace {

// Runs of each command on each archive: as many as fit in TIME_PER_SLOT seconds, within limits.
constexpr int MIN_RUNS = 3;
constexpr int MAX_RUNS = 40;
constexpr double TIME_PER_SLOT = 0.3;
constexpr int SIZES[] = {1000, 50000};
constexpr int INCLUDE_NAMES = 1000;   // entries of the list file; the first members of every archive
constexpr const char* LIST_FILE = "NAMES.LST";

// Member i lives in DIRECTORIES[i % 5] and has extension EXTENSIONS[(i / 5) % 6].
constexpr const char* DIRECTORIES[] = {"", "SRC\\", "DOC\\", "LIB\\NET\\", "TOOLS\\"};
constexpr const char* EXTENSIONS[] = {"TXT", "C", "H", "OBJ", "EXE", "DOC"};
constexpr std::size_t DATA_SIZE_MAX = 1000;

std::string member_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05d.%s", i, EXTENSIONS[(i / 5) % 6]);
    return std::string(DIRECTORIES[i % 5]) + name;
}

bool is_text_member(int i) { return (i / 5) % 6 == 0; }

// The archive of the first `count` members: each a few hundred bytes, dated over twenty years,
// every tenth with a comment.
std::string archive_bytes(int count) {
    const std::string pattern = okutest::pattern_bytes(DATA_SIZE_MAX);
    okutest::Archive archive;
    archive.header.comment = "Benchmark archive\n";
    archive.members.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        okutest::Header m = okutest::stored_member(member_name(i), pattern.substr(0, (i * 397u) % DATA_SIZE_MAX));
        m.timestamp = okutest::dos_timestamp(1988 + i % 20, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 2) % 60);
        if (is_text_member(i)) m.file_type = okutest::TYPE_TEXT;
        if (i % 10 == 0) m.comment = "Member comment\n";
        archive.members.push_back(std::move(m));
    }
    return okutest::build(archive);
}

// The number of files in the last totals line ("%5d files  ..." or "%5d file(s)"), or -1.
int listed_files(const std::string& output) {
    int found = -1;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        char word[16] = {};
        if (std::sscanf(line.c_str(), " %d %15s", &n, word) == 2 &&
            (std::string(word) == "files" || std::string(word) == "file(s)"))
            found = n;
    }
    return found;
}

// One way of listing: its extra arguments after the archive name, and how many members of the
// first `count` it lists.
struct Command {
    const char* title;
    std::vector<std::string> (*arguments)(const std::string& archive);
    int (*expected)(int count);
};

std::vector<std::string> list_all(const std::string& a) { return {OKU_BINARY, "l", a}; }
std::vector<std::string> list_text(const std::string& a) { return {OKU_BINARY, "l", a, "*.TXT"}; }
std::vector<std::string> list_named(const std::string& a) { return {OKU_BINARY, "l", a, std::string("!") + LIST_FILE}; }
std::vector<std::string> list_verbose(const std::string& a) { return {OKU_BINARY, "v", a}; }

int all_members(int count) { return count; }
int text_members(int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += is_text_member(i);
    return n;
}
int named_members(int count) { return std::min(count, INCLUDE_NAMES); }

const Command COMMANDS[] = {
    {"oku l ARC", list_all, all_members},
    {"oku l ARC *.TXT", list_text, text_members},
    {"oku l ARC !NAMES.LST", list_named, named_members},
    {"oku v ARC", list_verbose, all_members},
};

std::string archive_file(int count) {
    char name[32];
    std::snprintf(name, sizeof name, "L%d.OKU", count);
    return name;
}

// Runs the command once with its output kept; false (and a message) when it misbehaves. An empty
// archive lists nothing and may end with the warning that a name selected nothing.
bool check(const Command& c, int count) {
    const Outcome o = run_program(c.arguments(archive_file(count)), "check.out", "check.err");
    const int listed = listed_files(read_file("check.out"));
    const bool exit_ok = o.exit_code == 0 || (count == 0 && o.exit_code == 1);
    if (exit_ok && listed == c.expected(count)) return true;
    std::printf("FAILED: %s on %d members: exit code %d, %d files listed (expected %d)\n%s", c.title, count,
                o.exit_code, listed, c.expected(count), read_file("check.err").c_str());
    return false;
}

std::string cat_binary() { return access("/bin/cat", X_OK) == 0 ? "/bin/cat" : "/usr/bin/cat"; }

// The include list: the names of the first INCLUDE_NAMES members in shuffled order. A member
// tries the entries in order up to the one that selects it, or all of them.
std::vector<int> write_list_file() {
    std::vector<int> order(INCLUDE_NAMES);
    for (int i = 0; i < INCLUDE_NAMES; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    std::string text;
    for (int i : order) text += member_name(i) + "\n";
    write_file(LIST_FILE, text);
    return order;
}

// Include-list entries tried for the first `count` members, with the list in this order.
double entries_tried(int count, const std::vector<int>& order) {
    double tried = 0;
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] < count) tried += static_cast<double>(k + 1);
    if (count > INCLUDE_NAMES) tried += static_cast<double>(count - INCLUDE_NAMES) * INCLUDE_NAMES;
    return tried;
}

// The best time of every command and of cat (the slot after the commands) on every archive.
struct Timings {
    std::vector<int> counts;   // the archives' member counts, the empty archive first
    std::vector<double> best;  // by archive, then command

    static constexpr std::size_t SLOTS_PER_SIZE = std::size(COMMANDS) + 1;
    std::size_t index(std::size_t size, std::size_t command) const { return size * SLOTS_PER_SIZE + command; }
    double at(std::size_t size, std::size_t command) const { return best[index(size, command)]; }
};

// Best times, interleaved: in every round each command and cat run once on every archive, until
// each has had its share of runs. Quick runs get more of them, so that their best time is as
// steady as that of the long ones.
Timings measure(const std::vector<int>& counts) {
    const std::string cat = cat_binary();
    const std::size_t n_commands = std::size(COMMANDS);
    Timings t;
    t.counts = counts;
    const std::size_t n_slots = counts.size() * Timings::SLOTS_PER_SIZE;
    t.best.assign(n_slots, 1e300);
    std::vector<int> runs(n_slots, 0), wanted(n_slots, MAX_RUNS);
    for (int round = 0; round < MAX_RUNS; ++round) {
        for (std::size_t s = 0; s < counts.size(); ++s) {
            const std::string file = archive_file(counts[s]);
            for (std::size_t c = 0; c <= n_commands; ++c) {
                const std::size_t i = t.index(s, c);
                if (runs[i] >= wanted[i]) continue;
                const double seconds = run_program(c < n_commands ? COMMANDS[c].arguments(file)
                                                                  : std::vector<std::string>{cat, file}).seconds;
                if (runs[i]++ == 0) wanted[i] = std::clamp(static_cast<int>(TIME_PER_SLOT / seconds), MIN_RUNS, MAX_RUNS);
                t.best[i] = std::min(t.best[i], seconds);
            }
        }
    }
    return t;
}

void print_start_up(const Timings& t) {
    const std::size_t n_commands = std::size(COMMANDS);
    std::printf("Listing: best of %d to %d interleaved runs; archives of stored members, 0 to %zu data bytes\n",
                MIN_RUNS, MAX_RUNS, DATA_SIZE_MAX - 1);
    std::printf("Start-up (empty archive): ");
    for (std::size_t c = 0; c <= n_commands; ++c)
        std::printf("%s%s %.2f ms", c ? ", " : "", c < n_commands ? COMMANDS[c].title : "cat", t.at(0, c) * 1e3);
    std::printf("\n\n");
}

// The lines of one command (or of cat, after the commands): each archive's time and cost per
// member, the ratio of those costs, and for the include list the cost per entry tried.
void print_command(const Timings& t, std::size_t c, const std::vector<int>& list_order) {
    const std::size_t n_commands = std::size(COMMANDS);
    const char* title = c < n_commands ? COMMANDS[c].title : "cat ARC";
    std::vector<double> per_member;
    for (std::size_t s = 1; s < t.counts.size(); ++s) {
        const double net = t.at(s, c) - t.at(0, c);
        const double cat_net = t.at(s, n_commands) - t.at(0, n_commands);
        per_member.push_back(net / t.counts[s]);
        std::printf("%-22s %8d %10.2f %12.3f %12.3f %9.2f\n", title, t.counts[s], t.at(s, c) * 1e3,
                    net / t.counts[s] * 1e6, cat_net / t.counts[s] * 1e6, t.at(s, c) / t.at(s, n_commands));
    }
    std::printf("%-22s per-member cost %d / %d members: %.2f\n", title, SIZES[1], SIZES[0],
                per_member.back() / per_member.front());
    if (c < n_commands && COMMANDS[c].arguments == list_named) {
        // Members outside the list try all of its entries, so the fair comparison is per entry.
        const double small = (t.at(1, c) - t.at(0, c)) / entries_tried(SIZES[0], list_order);
        const double large = (t.at(2, c) - t.at(0, c)) / entries_tried(SIZES[1], list_order);
        std::printf("%-22s per include entry tried: %.1f ns and %.1f ns, ratio %.2f\n", title, small * 1e9,
                    large * 1e9, large / small);
    }
    std::printf("\n");
}

}  // namespace

int main() {
    okubench::TempDir dir("oku_listing_bench");
    fs::current_path(dir.path);

    std::vector<int> counts = {0};
    counts.insert(counts.end(), std::begin(SIZES), std::end(SIZES));
    for (int count : counts) write_file(archive_file(count), archive_bytes(count));
    const std::vector<int> list_order = write_list_file();

    bool ok = true;
    for (const Command& c : COMMANDS)
        for (int count : counts) ok = check(c, count) && ok;
    if (!ok) return 1;

    const Timings timings = measure(counts);
    print_start_up(timings);
    std::printf("%-22s %8s %10s %12s %12s %9s\n", "command", "members", "best ms", "us/member", "cat us/memb",
                "oku/cat");
    for (std::size_t c = 0; c <= std::size(COMMANDS); ++c) print_command(timings, c, list_order);
    std::printf("(us/member: best time minus the empty archive's, per member; oku/cat: whole runs on the same file)\n");
    return 0;
}
