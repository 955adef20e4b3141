// Reading through the library beside the program, on the same archives in one run: a small
// program using liboku's public interface (library_reader) reads every member into a sink that
// keeps nothing, and `oku p ARCHIVE > /dev/null` prints every member. Two archives of 64 MiB of
// the machine's files, packed with method 1 by the test writer:
//   MANY.OKU   the files under /usr/include, then under /usr/lib, one member each, in the order
//              of their paths (many members, most of them small)
//   ONE.OKU    the same bytes as one member
// The three commands run in turn, several times; the medians are printed, and the ratios of the
// library's time to oku p's (goal at most 1: reading through the library costs nothing more).
// The goal is the sink's; read_member keeps each member whole in a buffer, which for the one
// member of 64 MiB costs filling that much fresh memory, as oku p does not (its ratio is shown
// for what a caller that wants the bytes pays).
//
// Usage: library_bench [DIR]   DIR: make the archives there and keep them (to trace a run by
//                              hand); without it a temporary directory is used.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "writer/pack.hpp"
#include "writer/writer.hpp"

namespace {

using okubench::run_program;
using okubench::write_file;
namespace fs = std::filesystem;

constexpr std::size_t CORPUS_SIZE = 64u << 20;
constexpr int METHOD = 1;
constexpr int RUNS = 9;
constexpr double GOAL = 1.0;

struct File {
    std::string name;   // the member name
    std::string bytes;
};

// Regular files under root in the order of their paths, appended to files until total bytes
// are gathered (the last one cut).
void gather(const char* root, std::size_t& total, std::vector<File>& files) {
    for (const fs::path& p : okubench::files_under(root)) {
        if (total >= CORPUS_SIZE) return;
        std::string bytes = okubench::read_file(p).substr(0, CORPUS_SIZE - total);
        total += bytes.size();
        files.push_back({"F" + std::to_string(files.size()) + ".DAT", std::move(bytes)});
    }
}

// The two archives described at the top; returns the member count of MANY.OKU.
std::size_t make_archives() {
    std::vector<File> files;
    std::size_t total = 0;
    gather("/usr/include", total, files);
    gather("/usr/lib", total, files);
    okutest::Archive many, one;
    std::string all;
    all.reserve(total);
    for (const File& f : files) {
        many.members.push_back(okutest::packed_member(f.name, f.bytes, METHOD));
        all += f.bytes;
    }
    one.members.push_back(okutest::packed_member("ALL.DAT", all, METHOD));
    write_file("MANY.OKU", okutest::build(many));
    write_file("ONE.OKU", okutest::build(one));
    return files.size();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the commands in turn RUNS times (each must exit with 0); their median times.
std::vector<double> race(const std::vector<std::vector<std::string>>& commands) {
    std::vector<std::vector<double>> times(commands.size());
    for (int r = 0; r < RUNS; ++r) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const okubench::Outcome o = run_program(commands[c]);
            if (o.exit_code != 0) {
                std::printf("FAILED: %s %s exited with %d\n", commands[c][0].c_str(), commands[c][1].c_str(), o.exit_code);
                std::exit(1);
            }
            times[c].push_back(o.seconds);
        }
    }
    std::vector<double> medians;
    for (const auto& t : times) medians.push_back(median(t));
    return medians;
}

void compare(const char* archive) {
    const std::string oku = OKU_BINARY, reader = OKU_LIBRARY_READER;
    const std::vector<double> t =
        race({{oku, "p", archive}, {reader, "decode", archive}, {reader, "read", archive}});
    std::printf("%-9s oku p %7.1f ms   library decode %7.1f ms  ratio %.2f   read_member %7.1f ms  ratio %.2f"
                "   (goal at most %.2f)\n",
                archive, t[0] * 1e3, t[1] * 1e3, t[1] / t[0], t[2] * 1e3, t[2] / t[0], GOAL);
}

}  // namespace

int main(int argc, char** argv) {
    okubench::TempDir dir("oku_library_bench");
    if (argc > 1) fs::create_directories(argv[1]);
    fs::current_path(argc > 1 ? fs::path(argv[1]) : dir.path);
    const std::size_t members = make_archives();
    std::printf("MANY.OKU: %zu members, %ju bytes; ONE.OKU: %ju bytes; medians of %d interleaved runs\n", members,
                static_cast<uintmax_t>(fs::file_size("MANY.OKU")), static_cast<uintmax_t>(fs::file_size("ONE.OKU")),
                RUNS);
    compare("MANY.OKU");
    compare("ONE.OKU");
    return 0;
}
