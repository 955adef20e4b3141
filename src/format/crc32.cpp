// CRC-32 update: a folding path with carry-less multiplication (x86-64 with PCLMULQDQ, chosen at
// run time) for long buffers, and a portable path with 16 tables of 256 entries that takes 16
// bytes per step. Both give exactly the byte-at-a-time result.
#include "format/crc32.hpp"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OKU_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace oku {
namespace {

constexpr int SLICES = 16;

constexpr std::array<std::array<uint32_t, 256>, SLICES> build_sliced_tables() {
    std::array<std::array<uint32_t, 256>, SLICES> t{};
    t[0] = build_crc_table();
    for (int k = 1; k < SLICES; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr auto SLICED = build_sliced_tables();

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return v;
}

inline uint32_t crc_bytes(uint32_t crc, const uint8_t* p, std::size_t n) {
    while (n--) crc = CRC_TABLE[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef OKU_CRC_CLMUL
// Folding constants for the reflected polynomial: x^(4*128+32), x^(4*128-32) mod P for the
// 64-byte fold, x^(128+32), x^(128-32) for the 16-byte fold, x^64 mod P for the last 64 bits,
// and P' with the Barrett constant for the reduction to 32 bits. All bit-reflected.
alignas(16) constexpr uint64_t K1K2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) constexpr uint64_t K3K4[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) constexpr uint64_t K5K0[2] = {0x0163cd6124ull, 0x0000000000ull};
alignas(16) constexpr uint64_t POLY_MU[2] = {0x01db710641ull, 0x01f7011641ull};

#define OKU_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// acc folded 128 bits ahead by the constants in k, then next added.
OKU_CLMUL_TARGET inline __m128i fold16(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

OKU_CLMUL_TARGET inline __m128i load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Entry assumptions: n >= 64 and n is a multiple of 16.
OKU_CLMUL_TARGET uint32_t crc_fold_clmul(uint32_t crc, const uint8_t* p,
                                                                  std::size_t n) {
    __m128i x1 = load128(p), x2 = load128(p + 16), x3 = load128(p + 32), x4 = load128(p + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(K1K2));
    p += 64;
    n -= 64;

    // Four lanes folded 64 bytes ahead at a time.
    while (n >= 64) {
        __m128i y1 = _mm_clmulepi64_si128(x1, k, 0x00), y2 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i y3 = _mm_clmulepi64_si128(x3, k, 0x00), y4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), load128(p));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), load128(p + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), load128(p + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), load128(p + 48));
        p += 64;
        n -= 64;
    }

    // The four lanes into one, then 16 bytes at a time.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(K3K4));
    x1 = fold16(x1, k, x2);
    x1 = fold16(x1, k, x3);
    x1 = fold16(x1, k, x4);
    while (n >= 16) {
        x1 = fold16(x1, k, load128(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(K5K0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(POLY_MU));
    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, k, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool cpu_has_clmul() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

uint32_t crc_update_portable(uint32_t crc, const void* data, std::size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count >= SLICES) {
        const uint32_t a = load_le32(p) ^ crc, b = load_le32(p + 4), c = load_le32(p + 8),
                       d = load_le32(p + 12);
        crc = SLICED[15][a & 0xFF] ^ SLICED[14][(a >> 8) & 0xFF] ^ SLICED[13][(a >> 16) & 0xFF] ^
              SLICED[12][a >> 24] ^ SLICED[11][b & 0xFF] ^ SLICED[10][(b >> 8) & 0xFF] ^
              SLICED[9][(b >> 16) & 0xFF] ^ SLICED[8][b >> 24] ^ SLICED[7][c & 0xFF] ^
              SLICED[6][(c >> 8) & 0xFF] ^ SLICED[5][(c >> 16) & 0xFF] ^ SLICED[4][c >> 24] ^
              SLICED[3][d & 0xFF] ^ SLICED[2][(d >> 8) & 0xFF] ^ SLICED[1][(d >> 16) & 0xFF] ^
              SLICED[0][d >> 24];
        p += SLICES;
        count -= SLICES;
    }
    return crc_bytes(crc, p, count);
}

uint32_t crc_update(uint32_t crc, const void* data, std::size_t count) {
#ifdef OKU_CRC_CLMUL
    // Below a few hundred bytes the set-up of the folding path costs more than it saves.
    constexpr std::size_t CLMUL_MIN = 256;
    if (count >= CLMUL_MIN && cpu_has_clmul()) {
        const auto* p = static_cast<const uint8_t*>(data);
        const std::size_t folded = count & ~std::size_t{15};
        crc = crc_fold_clmul(crc, p, folded);
        return crc_bytes(crc, p + folded, count - folded);
    }
#endif
    return crc_update_portable(crc, data, count);
}

}  // namespace oku
