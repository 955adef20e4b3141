// Decoding speed of methods 1 and 4 beside zlib's inflate and libdeflate, on the same data in one
// run.
//
// The data: 64 MiB gathered from the machine in a fixed order, half text (the C headers under
// /usr/include, files in sorted path order) and half binaries (the libraries under
// /usr/lib/x86_64-linux-gnu, the same way). It is packed once with method 1 and with method 4 by
// the test writer's packers, and compressed as raw deflate streams by zlib and libdeflate at level 6 (no
// checksum on either side). Each contender
// then decodes its form into a 64 MiB output buffer (the oku decoders straight into it with
// decode_member_into, as zlib and libdeflate write theirs), several times, interleaved with the
// others; the best processor time counts. Every output is compared with the data before any time
// is printed.
//
// Prints throughput in MB/s (10^6 bytes per second), oku's speed as a multiple of zlib's, and
// oku's time as a multiple of libdeflate's (below 1: oku faster). The oku decoders are measured
// twice more through a sink, as the program decodes: with the sink copying every block into the
// output buffer, and with a sink that does not copy (the program's sinks use each block where it
// is). Exits with 1 when an output differs from the data.
//
// Usage: decode_bench [MIB [RUNS]] -- a smaller data set (half text, half binaries as above) and
// fewer runs for quick comparisons; the defaults are 64 MiB and 7 runs.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "decode/decoder.hpp"
#include "writer/pack.hpp"

namespace {

namespace fs = std::filesystem;

// Processor time of this thread: the machine may be shared, and time spent waiting for the
// processor is no part of a decoder's speed.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr std::size_t DEFAULT_MIB = 64;
constexpr int DEFAULT_RUNS = 7;
constexpr int LEVEL = 6;

// Regular files under root (symbolic links not followed), in sorted path order, appended to out
// until it holds `until` bytes.
void gather(const fs::path& root, std::size_t until, std::string& out) {
    for (const fs::path& f : okubench::files_under(root)) {
        if (out.size() >= until) break;
        out += okubench::read_file(f).substr(0, until - out.size());
    }
}

struct Contender {
    std::string name;
    std::function<bool(std::string& out)> run;  // decodes into out; false on failure
    double best_seconds = 1e300;
    std::size_t packed_size = 0;
};

// The member a packed stream gives, of original_size bytes.
oku::MemberParams member_of(const std::string& stream, uint8_t method, std::size_t original_size) {
    oku::MemberParams p;
    p.method = method;
    p.compressed_size = static_cast<uint32_t>(stream.size());
    p.original_size = static_cast<uint32_t>(original_size);
    return p;
}

// The stream as the decoder's source; at is the place reached.
auto source_of(const std::string& stream, std::size_t& at) {
    return [&stream, &at](uint8_t* dst, std::size_t n) {
        const std::size_t got = std::min(n, stream.size() - at);
        std::memcpy(dst, stream.data() + at, got);
        at += got;
        return got;
    };
}

// Decodes into out, or, without copy, only counts the blocks' bytes (as a sink that uses each
// block while it is still in the cache, the program's own, would see the decoder).
bool oku_decode(const std::string& stream, uint8_t method, std::size_t original_size, std::string& out, bool copy) {
    static oku::DecodeWorkspace ws;
    const oku::MemberParams p = member_of(stream, method, original_size);
    std::size_t at = 0, written = 0;
    const auto source = source_of(stream, at);
    char* const dst = out.data();
    const std::size_t capacity = out.size();
    auto block = [&](std::span<const uint8_t> b) {
        if (written + b.size() > capacity) return false;
        if (copy) std::memcpy(dst + written, b.data(), b.size());
        written += b.size();
        return true;
    };
    auto progress = [](uint32_t) {};
    const oku::DecodeResult r = oku::decode_member(ws, p, source, oku::BlockSink{block, progress});
    return r.status == oku::DecodeStatus::Done && r.remaining == 0 && written == original_size;
}

// Decodes straight into out, which has room for the member and the decoder's slack behind it.
bool oku_decode_into(const std::string& stream, uint8_t method, std::size_t original_size, std::string& out) {
    static oku::DecodeWorkspace ws;
    const oku::MemberParams p = member_of(stream, method, original_size);
    std::size_t at = 0, written = 0;
    const auto source = source_of(stream, at);
    const std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(out.data()), out.size());
    const oku::DecodeResult r = oku::decode_member_into(ws, p, source, buffer, written);
    return r.status == oku::DecodeStatus::Done && r.remaining == 0 && written == original_size;
}

// The data in every packed form: the oku methods and raw deflate streams for both references
// (like the oku decoders, neither then spends time on a checksum of the output).
struct Packed {
    std::string method1;
    std::string method4;
    std::string zlib;
    std::string deflate;
};

std::string zlib_deflate(const std::string& data) {
    std::string stream(compressBound(data.size()), '\0');
    z_stream z{};
    deflateInit2(&z, LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(stream.data());
    z.avail_out = static_cast<uInt>(stream.size());
    deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);
    return stream;
}

std::string libdeflate_deflate(const std::string& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(LEVEL);
    std::string stream(libdeflate_zlib_compress_bound(compressor, data.size()), '\0');
    stream.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), stream.data(), stream.size()));
    libdeflate_free_compressor(compressor);
    return stream;
}

Packed pack_all(const std::string& data) {
    return {okutest::pack(data, 1), okutest::pack(data, 4), zlib_deflate(data), libdeflate_deflate(data)};
}

bool zlib_inflate(const std::string& stream, std::size_t original_size, std::string& out) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.total_out == original_size;
}

// The contenders whose output is compared with the data: oku's two methods into the flat buffer,
// zlib and libdeflate, in that order, then oku's two methods through a copying sink.
std::vector<Contender> copying_contenders(const Packed& packed, std::size_t original_size,
                                          libdeflate_decompressor* decompressor) {
    return {
        {"oku method 1",
         [&packed, original_size](std::string& out) { return oku_decode_into(packed.method1, 1, original_size, out); },
         1e300, packed.method1.size()},
        {"oku method 4",
         [&packed, original_size](std::string& out) { return oku_decode_into(packed.method4, 4, original_size, out); },
         1e300, packed.method4.size()},
        {"zlib inflate",
         [&packed, original_size](std::string& out) { return zlib_inflate(packed.zlib, original_size, out); }, 1e300,
         packed.zlib.size()},
        {"libdeflate",
         [&packed, original_size, decompressor](std::string& out) {
             std::size_t size = 0;
             return libdeflate_deflate_decompress(decompressor, packed.deflate.data(), packed.deflate.size(), out.data(),
                                                  out.size(), &size) == LIBDEFLATE_SUCCESS &&
                    size == original_size;
         },
         1e300, packed.deflate.size()},
        {"oku method 1, sink copying",
         [&packed, original_size](std::string& out) { return oku_decode(packed.method1, 1, original_size, out, true); },
         1e300, packed.method1.size()},
        {"oku method 4, sink copying",
         [&packed, original_size](std::string& out) { return oku_decode(packed.method4, 4, original_size, out, true); },
         1e300, packed.method4.size()},
    };
}

// The oku decoders with a sink that does not copy: the output is not checked (the copying runs
// check it), only its length.
std::vector<Contender> uncopied_contenders(const Packed& packed, std::size_t original_size) {
    return {
        {"oku method 1, sink not copying",
         [&packed, original_size](std::string& out) { return oku_decode(packed.method1, 1, original_size, out, false); },
         1e300, packed.method1.size()},
        {"oku method 4, sink not copying",
         [&packed, original_size](std::string& out) { return oku_decode(packed.method4, 4, original_size, out, false); },
         1e300, packed.method4.size()},
    };
}

// One run of every contender, each keeping its best time; false when an output is wrong (said
// on the first run).
bool run_round(std::vector<Contender>& copying, std::vector<Contender>& uncopied, const std::string& data,
               std::string& out, bool first) {
    bool all_good = true;
    for (Contender& c : copying) {
        std::memset(out.data(), 0, out.size());
        const double start = thread_seconds();
        const bool ok = c.run(out);
        c.best_seconds = std::min(c.best_seconds, thread_seconds() - start);
        if (!ok || std::string_view(out).substr(0, data.size()) != data) {
            if (first) std::printf("  %s: OUTPUT DIFFERS FROM THE DATA\n", c.name.c_str());
            all_good = false;
        }
    }
    for (Contender& c : uncopied) {
        const double start = thread_seconds();
        const bool ok = c.run(out);
        c.best_seconds = std::min(c.best_seconds, thread_seconds() - start);
        if (!ok) {
            if (first) std::printf("  %s: DECODING FAILED\n", c.name.c_str());
            all_good = false;
        }
    }
    return all_good;
}

// The table, zlib's and libdeflate's times taken from the contenders at 2 and 3.
void print_table(const std::vector<Contender>& contenders, std::size_t data_size) {
    const double zlib_s = contenders[2].best_seconds, deflate_s = contenders[3].best_seconds;
    std::printf("%-32s %12s %9s %10s %14s %18s\n", "contender", "packed", "ratio", "MB/s", "speed/zlib",
                "time/libdeflate");
    for (const Contender& c : contenders) {
        std::printf("%-32s %12zu %8.1f%% %10.0f %14.2f %18.2f\n", c.name.c_str(), c.packed_size,
                    100.0 * static_cast<double>(c.packed_size) / static_cast<double>(data_size),
                    static_cast<double>(data_size) / c.best_seconds / 1e6, zlib_s / c.best_seconds,
                    c.best_seconds / deflate_s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : static_cast<long>(DEFAULT_MIB);
    const int runs = argc > 2 ? std::atoi(argv[2]) : DEFAULT_RUNS;
    if (mib < 1 || mib > 1024 || runs < 1) {
        std::printf("usage: decode_bench [MIB (1 to 1024) [RUNS (1 or more)]]\n");
        return 2;
    }
    const std::size_t data_size = static_cast<std::size_t>(mib) << 20;
    std::string data;
    gather("/usr/include", data_size / 2, data);
    gather("/usr/lib/x86_64-linux-gnu", data_size, data);
    if (data.size() < data_size / 2) {
        std::printf("decode_bench: found only %zu bytes of data on this machine\n", data.size());
        return 1;
    }
    std::printf("Decoding %zu MiB (text from /usr/include, binaries from /usr/lib), best of %d interleaved runs\n",
                data.size() >> 20, runs);

    const Packed packed = pack_all(data);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<Contender> contenders = copying_contenders(packed, data.size(), decompressor);
    std::vector<Contender> uncopied = uncopied_contenders(packed, data.size());

    bool all_good = true;
    // Room behind the data for the flat decoding's slack; the references are given it too.
    std::string out(data.size() + oku::FLAT_OUTPUT_SLACK, '\0');
    for (int r = 0; r < runs; ++r) {
        if (!run_round(contenders, uncopied, data, out, r == 0)) all_good = false;
    }
    contenders.insert(contenders.end(), uncopied.begin(), uncopied.end());
    libdeflate_free_decompressor(decompressor);
    print_table(contenders, data.size());
    return all_good ? 0 : 1;
}
