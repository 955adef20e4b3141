// The whole program beside the tools a user would compare it with, on the same data in one run:
//   extraction of a 256 MiB stored member          beside cp of the same bytes
//   oku p of a 64 MiB method-1 archive             beside gzip -dc of the same data (level 6)
//   oku t of the 64 MiB method-1 and method-4 archives beside gzip -t
//   oku w with five strings                        beside oku t on the same archive
// The 64 MiB are files under /usr/share and /usr/lib (text and binaries), gathered in a fixed
// order, packed by the test writer's encoders. Each pair runs interleaved, best of several runs;
// the ratios are printed (below 1: oku is faster).
#include <algorithm>
#include <cstdio>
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

constexpr std::size_t STORED_SIZE = 256u << 20;
constexpr std::size_t CORPUS_SIZE = 64u << 20;
constexpr int RUNS = 5;


std::string archive_of(okutest::Header member) {
    okutest::Archive a;
    a.members.push_back(std::move(member));
    return okutest::build(a);
}

// Best times of two commands run alternately; each must end with exit code 0. prepare runs
// before each run (to remove what the previous one wrote).
struct Pair {
    double first = 1e300, second = 1e300;
};
template <class Prepare>
Pair race(const std::vector<std::string>& a, const std::vector<std::string>& b, Prepare prepare,
          const char* out_a = "/dev/null", const char* out_b = "/dev/null") {
    Pair best;
    for (int i = 0; i < RUNS; ++i) {
        prepare();
        const Outcome x = run_program(a, out_a);
        prepare();
        const Outcome y = run_program(b, out_b);
        if (x.exit_code != 0 || y.exit_code != 0) {
            std::printf("FAILED: %s exited with %d, %s with %d\n", a[0].c_str(), x.exit_code, b[0].c_str(), y.exit_code);
            std::exit(1);
        }
        best.first = std::min(best.first, x.seconds);
        best.second = std::min(best.second, y.seconds);
    }
    return best;
}

void report(const char* what, const char* reference, const Pair& p, double goal) {
    std::printf("%-34s %8.1f ms   %-14s %8.1f ms   ratio %.2f (goal at most %.2f)\n", what, p.first * 1e3, reference,
                p.second * 1e3, p.first / p.second, goal);
}

}  // namespace

int main() {
    okubench::TempDir dir("oku_commands_bench");
    fs::current_path(dir.path);
    const std::string oku = OKU_BINARY;
    const auto nothing = [] {};

    {
        // A stored member extracted into a directory, and the same bytes copied there by cp.
        const std::string data = okutest::pattern_bytes(STORED_SIZE);
        write_file("STORED.OKU", archive_of(okutest::stored_member("BIG.DAT", data)));
        write_file("BIG.DAT", data);
        fs::create_directory("OUT");
        const auto clear = [] {
            std::error_code ignored;
            fs::remove("OUT/BIG.DAT", ignored);
        };
        const Pair p = race({oku, "e", "-y", "STORED.OKU", "OUT/"}, {"cp", "BIG.DAT", "OUT/BIG.DAT"}, clear);
        report("oku e, 256 MiB stored", "cp", p, 1.2);
        clear();
        fs::remove("STORED.OKU");
        fs::remove("BIG.DAT");
    }

    const std::string corpus = okubench::gather_corpus(CORPUS_SIZE);
    write_file("CORPUS", corpus);
    if (run_program({"gzip", "-6", "-k", "-f", "CORPUS"}).exit_code != 0) return 1;
    for (const int method : {1, 4}) {
        const std::string name = "M" + std::to_string(method) + ".OKU";
        write_file(name, archive_of(okutest::packed_member("CORPUS", corpus, method)));
    }
    std::printf("corpus: %zu bytes; method 1 packs it to %ju, method 4 to %ju, gzip -6 to %ju\n", corpus.size(),
                static_cast<uintmax_t>(fs::file_size("M1.OKU")), static_cast<uintmax_t>(fs::file_size("M4.OKU")),
                static_cast<uintmax_t>(fs::file_size("CORPUS.gz")));

    report("oku p, 64 MiB method 1", "gzip -dc", race({oku, "p", "M1.OKU"}, {"gzip", "-dc", "CORPUS.gz"}, nothing), 0.6);
    report("oku t, 64 MiB method 1", "gzip -t", race({oku, "t", "M1.OKU"}, {"gzip", "-t", "CORPUS.gz"}, nothing), 0.6);
    report("oku t, 64 MiB method 4", "gzip -t", race({oku, "t", "M4.OKU"}, {"gzip", "-t", "CORPUS.gz"}, nothing), 0.4);
    report("oku w, five strings, method 1", "oku t",
           race({oku, "w", "-jq+/printf/license/GNU/<html>/zzqx", "M1.OKU"}, {oku, "t", "M1.OKU"}, nothing), 1.3);
    return 0;
}
