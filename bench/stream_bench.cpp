// Extraction of one large member by the whole program with two threads beside the same with one,
// on the same archive in one run:
//   oku x --threads=2 of a 64 MiB method-1 member   beside   oku x --threads=1
// With two threads the member is decoded on the second one while the run's thread checks and
// writes the blocks before; with one, decoding, CRC and writing take turns. Then the same for
// single members of a few sizes from the smallest that is decoded on a second thread on (2 MiB;
// 1 MiB is below it, where the two must be equal), to show where it starts to pay.
//
// The data: the files under /usr/include (C headers, text much as a user would pack), gathered in
// the order of their paths and cut at the size, packed by the test writer's encoder. Every command
// runs into a fresh directory with a clean environment and standard output to /dev/null; the two of
// a pair run alternately, and the medians of their times are compared. Ratios below 1: two threads
// are faster.
//
// Usage: stream_bench [RUNS]   RUNS: the runs of each command for the 64 MiB member (default 9).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

constexpr std::size_t LARGE_SIZE = 64u << 20;
constexpr int METHOD = 1;
constexpr double GOAL = 0.85;
// The smaller members, and the runs of each (short runs vary more).
constexpr std::size_t SMALL_SIZES[] = {1u << 20, 2u << 20, 4u << 20, 16u << 20};
constexpr int SMALL_RUNS = 41;

// The files under /usr/include in the order of their paths, until size bytes are gathered.
std::string gather_text(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (const fs::path& f : okubench::files_under("/usr/include")) {
        if (text.size() >= size) break;
        text += okubench::read_file(f).substr(0, size - text.size());
    }
    return text;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Medians {
    double two = 0, one = 0;
};

// oku x of the archive with two threads and with one, alternately, each into a fresh OUT; each run
// must end with exit code 0.
Medians race(const std::string& archive, int runs) {
    const std::string oku = OKU_BINARY;
    std::vector<double> two, one;
    for (int i = 0; i < runs; ++i) {
        for (const int threads : {2, 1}) {
            std::error_code ignored;
            fs::remove_all("OUT", ignored);
            fs::create_directory("OUT");
            const Outcome o = run_program({oku, "x", "-y", "--threads=" + std::to_string(threads), archive, "OUT/"});
            if (o.exit_code != 0) {
                std::printf("FAILED: oku x --threads=%d %s exited with %d\n", threads, archive.c_str(), o.exit_code);
                std::exit(1);
            }
            (threads == 2 ? two : one).push_back(o.seconds);
        }
    }
    return {median(two), median(one)};
}

std::string archive_of(const std::string& name, const std::string& data) {
    okutest::Archive a;
    a.members.push_back(okutest::packed_member(name, data, METHOD));
    return okutest::build(a);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    okubench::TempDir dir("oku_stream_bench");
    fs::current_path(dir.path);

    const std::string text = gather_text(LARGE_SIZE);
    write_file("LARGE.OKU", archive_of("LARGE.H", text));
    std::printf("%zu bytes of /usr/include, method %d packs them to %ju\n", text.size(), METHOD,
                static_cast<uintmax_t>(fs::file_size("LARGE.OKU")));
    const Medians large = race("LARGE.OKU", runs);
    std::printf("%-30s %8.1f ms   %-15s %8.1f ms   ratio %.2f (goal at most %.2f)\n", "oku x --threads=2, 64 MiB",
                large.two * 1e3, "--threads=1", large.one * 1e3, large.two / large.one, GOAL);

    for (const std::size_t size : SMALL_SIZES) {
        const std::string name = "S" + std::to_string(size) + ".OKU";
        write_file(name, archive_of("SMALL.H", text.substr(0, size)));
        const Medians m = race(name, SMALL_RUNS);
        std::printf("oku x --threads=2, %5zu KiB     %8.2f ms   --threads=1     %8.2f ms   ratio %.2f\n", size >> 10,
                    m.two * 1e3, m.one * 1e3, m.two / m.one);
    }
    return 0;
}
