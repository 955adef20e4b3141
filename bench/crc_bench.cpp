// CRC-32 throughput of the program beside zlib's crc32, measured in one run on the same buffer.
//
// Three contenders fold the same 64 MiB of pseudo-random bytes: crc_update (the folding path where
// the processor has carry-less multiplication), crc_update_portable (the sliced tables alone) and
// zlib. Their values must agree before any time is printed. Each is run several times,
// interleaved with the others so that frequency changes hit all alike, and the best time counts.
// The same is done in blocks of the sizes the program hands over: a decoder's dictionary (26624
// bytes), a stream buffer (4096) and a typical header (64), the CRC carried from block to block.
//
// Prints throughput in GB/s (10^9 bytes per second) and the ratio oku/zlib (above 1: oku faster).
// Exits with 1 when the values disagree.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "format/crc32.hpp"

namespace {

constexpr std::size_t BUFFER_SIZE = std::size_t{64} << 20;
constexpr int RUNS = 9;
constexpr std::size_t BLOCK_SIZES[] = {BUFFER_SIZE, 26624, 4096, 64};

using Clock = std::chrono::steady_clock;

// Bytes from a xorshift generator: no pattern any of the contenders could profit from.
std::vector<uint8_t> random_bytes(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x >> 32);
    }
    return bytes;
}

// One contender: the finished CRC of the whole buffer, fed in blocks of the given size.
using CrcOfBlocks = std::function<uint32_t(const uint8_t*, std::size_t, std::size_t)>;

uint32_t oku_fast(const uint8_t* p, std::size_t n, std::size_t block) {
    uint32_t crc = oku::CRC_PRESET;
    for (std::size_t at = 0; at < n; at += block) crc = oku::crc_update(crc, p + at, std::min(block, n - at));
    return crc ^ oku::CRC_PRESET;
}

uint32_t oku_portable(const uint8_t* p, std::size_t n, std::size_t block) {
    uint32_t crc = oku::CRC_PRESET;
    for (std::size_t at = 0; at < n; at += block)
        crc = oku::crc_update_portable(crc, p + at, std::min(block, n - at));
    return crc ^ oku::CRC_PRESET;
}

// zlib presets and finishes inside each call, so its value carries over from block to block.
uint32_t zlib_crc(const uint8_t* p, std::size_t n, std::size_t block) {
    uLong crc = crc32_z(0, nullptr, 0);
    for (std::size_t at = 0; at < n; at += block) crc = crc32_z(crc, p + at, std::min(block, n - at));
    return static_cast<uint32_t>(crc);
}

struct Contender {
    const char* name;
    CrcOfBlocks run;
    double best_seconds = 1e300;
    uint32_t value = 0;
};

double gigabytes_per_second(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e9; }

// Runs every contender RUNS times, interleaved; false when their values differ.
bool measure(std::vector<Contender>& contenders, const std::vector<uint8_t>& buffer, std::size_t block) {
    for (auto& c : contenders) c.best_seconds = 1e300;
    for (int r = 0; r < RUNS; ++r) {
        for (auto& c : contenders) {
            const auto start = Clock::now();
            c.value = c.run(buffer.data(), buffer.size(), block);
            const std::chrono::duration<double> took = Clock::now() - start;
            c.best_seconds = std::min(c.best_seconds, took.count());
        }
    }
    bool agree = true;
    for (const auto& c : contenders) agree = agree && c.value == contenders.front().value;
    return agree;
}

}  // namespace

int main() {
    // The check value every CRC-32 of this kind gives for "123456789".
    constexpr char CHECK_TEXT[] = "123456789";
    if (oku::crc32_of(CHECK_TEXT, 9) != 0xCBF43926u) {
        std::printf("crc_bench: crc32_of(\"123456789\") is %08X, not CBF43926\n", oku::crc32_of(CHECK_TEXT, 9));
        return 1;
    }

    const std::vector<uint8_t> buffer = random_bytes(BUFFER_SIZE);
    std::vector<Contender> contenders = {
        {"oku crc_update", oku_fast},
        {"oku crc_update_portable", oku_portable},
        {"zlib crc32", zlib_crc},
    };

    std::printf("CRC-32 of %zu MiB, best of %d interleaved runs each\n", BUFFER_SIZE >> 20, RUNS);
    std::printf("%-10s %-26s %10s %12s\n", "block", "contender", "GB/s", "ratio/zlib");
    bool all_agree = true;
    for (const std::size_t block : BLOCK_SIZES) {
        const bool agree = measure(contenders, buffer, block);
        all_agree = all_agree && agree;
        const double zlib_seconds = contenders.back().best_seconds;
        for (const auto& c : contenders) {
            std::printf("%-10zu %-26s %10.2f %12.2f\n", block, c.name, gigabytes_per_second(buffer.size(), c.best_seconds),
                        zlib_seconds / c.best_seconds);
        }
        if (!agree) {
            std::printf("  VALUES DIFFER:");
            for (const auto& c : contenders) std::printf(" %s=%08X", c.name, c.value);
            std::printf("\n");
        } else {
            std::printf("  all give %08X\n", contenders.front().value);
        }
    }
    return all_agree ? 0 : 1;
}
