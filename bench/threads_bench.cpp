// The whole program on every thread it may use beside the same program on one (--threads=1), on
// the same archives in one run:
//   t, p and x of 2,582 members of 26,000 bytes (64 MiB, method 1) in one directory
//   x of 16,000 members of 4,096 bytes in one directory (the file system's share is large: more
//     threads must not make it slower)
//   x of one member of 64 MiB (method 1): decoding beside the checks and writes of the same member
// The bytes are files under /usr/share and /usr/lib (text and binaries), gathered in a fixed
// order. Each pair runs interleaved, and the medians of the runs are compared; the ratios are
// printed beside their goals (below 1: the threads are faster). From the ratio of t, the share of
// the work that stays serial is worked out (Amdahl: ratio = serial + (1 - serial) / processors),
// and what it predicts for 8 processors.
//
// Usage: threads_bench [DIR]   DIR: make the archives there and keep them (to time a run of the
//                              program by hand); without it a temporary directory is used.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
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

constexpr std::size_t PIECE_COUNT = 2582;
constexpr std::size_t PIECE_SIZE = 26000;
constexpr std::size_t SMALL_COUNT = 16000;
constexpr std::size_t SMALL_SIZE = 4096;
constexpr std::size_t ONE_MEMBER_SIZE = 64u << 20;
constexpr int RUNS = 9;
constexpr int METHOD = 1;
constexpr unsigned PREDICTED_PROCESSORS = 8;

// Goals, as ratios of the time on every thread to the time on one.
constexpr double GOAL_T = 0.58;
constexpr double GOAL_P = 0.62;
constexpr double GOAL_X = 0.65;
constexpr double GOAL_X_SMALL = 1.0;
constexpr double GOAL_X_ONE = 0.85;


// An archive of count members of size bytes each, cut from the corpus in order, named N00001 on.
std::string pieces_archive(const std::string& corpus, std::size_t count, std::size_t size) {
    okutest::Archive a;
    for (std::size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%05zu.DAT", i + 1);
        a.members.push_back(okutest::packed_member(name, corpus.substr((i * size) % (corpus.size() - size), size), METHOD));
    }
    return okutest::build(a);
}

unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of the command on every thread and on one, run alternately; each run must end with
// exit code 0. prepare runs before each run (to remove what the previous one wrote).
struct Pair {
    double threads = 0, one = 0;
    double ratio() const { return threads / one; }
};
template <class Prepare>
Pair race(std::vector<std::string> args, Prepare prepare) {
    std::vector<std::string> one = args;
    one.insert(one.begin() + 1, "--threads=1");
    std::vector<double> a, b;
    for (int i = 0; i < RUNS; ++i) {
        for (const auto* command : {&args, &one}) {
            prepare();
            const Outcome o = run_program(*command);
            if (o.exit_code != 0) {
                std::printf("FAILED: %s %s exited with %d\n", (*command)[0].c_str(), (*command)[1].c_str(), o.exit_code);
                std::exit(1);
            }
            (command == &args ? a : b).push_back(o.seconds);
        }
    }
    return {median(a), median(b)};
}

void report(const char* what, const Pair& p, double goal) {
    std::printf("%-44s %8.1f ms  one thread %8.1f ms  ratio %.2f (goal at most %.2f)%s\n", what, p.threads * 1e3,
                p.one * 1e3, p.ratio(), goal, p.ratio() <= goal ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<okubench::TempDir> temporary;
    if (argc > 1) {
        fs::create_directories(argv[1]);
        fs::current_path(argv[1]);
    } else {
        temporary.emplace("oku_threads_bench");
        fs::current_path(temporary->path);
    }
    const std::string oku = OKU_BINARY;
    const unsigned processors = usable_processors();
    const auto nothing = [] {};
    const auto clear = [] {
        std::error_code ignored;
        fs::remove_all("OUT", ignored);
        fs::create_directory("OUT");
        (void)run_program({"sync"});
    };

    const std::string corpus = okubench::gather_corpus(ONE_MEMBER_SIZE);
    write_file("PIECES.OKU", pieces_archive(corpus, PIECE_COUNT, PIECE_SIZE));
    write_file("SMALL.OKU", pieces_archive(corpus, SMALL_COUNT, SMALL_SIZE));
    {
        okutest::Archive a;
        a.members.push_back(okutest::packed_member("ONE.DAT", corpus, METHOD));
        write_file("ONE.OKU", okutest::build(a));
    }
    std::printf("processors this process may use: %u; medians of %d runs each\n", processors, RUNS);

    const Pair t = race({oku, "t", "PIECES.OKU"}, nothing);
    report("oku t, 2,582 members, 64 MiB", t, GOAL_T);
    report("oku p, 2,582 members, 64 MiB", race({oku, "p", "PIECES.OKU"}, nothing), GOAL_P);
    report("oku x, 2,582 members, 64 MiB", race({oku, "x", "-y", "PIECES.OKU", "OUT/"}, clear), GOAL_X);
    report("oku x, 16,000 members in one directory", race({oku, "x", "-y", "SMALL.OKU", "OUT/"}, clear), GOAL_X_SMALL);
    report("oku x, one member of 64 MiB", race({oku, "x", "-y", "ONE.OKU", "OUT/"}, clear), GOAL_X_ONE);

    if (processors > 1) {
        const double serial = std::clamp((t.ratio() * processors - 1) / (processors - 1), 0.0, 1.0);
        std::printf("serial share of t: %.2f; on %u processors it predicts a ratio of %.2f (%.1f times as fast)\n",
                    serial, PREDICTED_PROCESSORS, serial + (1 - serial) / PREDICTED_PROCESSORS,
                    1 / (serial + (1 - serial) / PREDICTED_PROCESSORS));
    }
    return 0;
}
