#include "png/crc32.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define PNGCHUNK_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

// Below this many bytes the fast paths' set-up costs more than it saves.
constexpr std::size_t kSlicingThreshold = 256;

std::uint32_t update_bytewise(const std::uint32_t table[256], std::uint32_t crc,
                              const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

std::uint32_t load_le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Slicing-by-16: t[k][i] is the CRC remainder of byte i followed by k zero
// bytes, so sixteen independent look-ups advance the CRC by sixteen bytes.
// Built once, by the compiler: every path of the checksum uses these tables.
struct SliceTables {
    std::uint32_t t[16][256];
};

constexpr SliceTables make_slice_tables()
{
    SliceTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 16; ++k)
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t prev = tables.t[k - 1][i];
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFFu];
        }
    return tables;
}

constexpr SliceTables kTables = make_slice_tables();

std::uint32_t update_sliced(const std::uint32_t (&t)[16][256], std::uint32_t crc, const std::uint8_t* p,
                            std::size_t n)
{
    while (n >= 16) {
        const std::uint32_t a = crc ^ load_le32(p);
        const std::uint32_t b = load_le32(p + 4);
        const std::uint32_t c = load_le32(p + 8);
        const std::uint32_t d = load_le32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    return update_bytewise(t[0], crc, p, n);
}

#if PNGCHUNK_CRC_CLMUL

bool cpu_has_clmul()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (ecx & bit_PCLMUL) != 0 && (ecx & bit_SSE4_1) != 0;
}

// Folding constants for the reflected polynomial: x^(D+32) mod P and
// x^(D-32) mod P, bit-reflected and shifted left by one, where D is the fold
// distance in bits. The low half multiplies the register's low (higher-degree)
// quadword, the high half its high quadword.
__attribute__((target("pclmul,sse4.1"))) __m128i fold_constants(long long d_plus_32,
                                                                 long long d_minus_32)
{
    return _mm_set_epi64x(d_minus_32, d_plus_32);
}

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) __m128i load128(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds the data into one 128-bit remainder that is congruent to it modulo the
// polynomial, four lanes at a time, then finishes the last 16 bytes of that
// remainder and the tail with the byte table. Needs n >= 64.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t update_clmul(
    const std::uint32_t table[256], std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    const __m128i k512 = fold_constants(0x154442bd4, 0x1c6e41596);
    const __m128i k384 = fold_constants(0x03db1ecdc, 0x174359406);
    const __m128i k256 = fold_constants(0x0f1da05aa, 0x15a546366);
    const __m128i k128 = fold_constants(0x1751997d0, 0x0ccaa009e);

    __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load128(p + 16);
    __m128i x2 = load128(p + 32);
    __m128i x3 = load128(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load128(p));
        x1 = _mm_xor_si128(fold(x1, k512), load128(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load128(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load128(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, k384), fold(x1, k256)),
                              _mm_xor_si128(fold(x2, k128), x3));
    while (n >= 16) {
        x = _mm_xor_si128(fold(x, k128), load128(p));
        p += 16;
        n -= 16;
    }
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The remainder stands for the data folded so far with the start value
    // already mixed in, so its own CRC starts from zero.
    crc = update_bytewise(table, 0, rest, sizeof rest);
    return update_bytewise(table, crc, p, n);
}

#endif

}  // namespace

void crc32_build_table(std::uint32_t table[256])
{
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
}

bool crc32_uses_clmul()
{
#if PNGCHUNK_CRC_CLMUL
    return cpu_has_clmul();
#else
    return false;
#endif
}

std::uint32_t crc32_bytewise(const void* data, std::uint32_t length)
{
    std::uint32_t table[256];
    crc32_build_table(table);
    return ~update_bytewise(table, 0xFFFFFFFFu, static_cast<const std::uint8_t*>(data), length);
}

std::uint32_t crc32_compute(const void* data, std::uint32_t length)
{
    return crc32_update(0, data, length);
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint32_t state = ~crc;
    if (length < kSlicingThreshold)
        return ~update_bytewise(kTables.t[0], state, p, length);
#if PNGCHUNK_CRC_CLMUL
    // The processor does not change while the program runs: asked once.
    static const bool clmul = cpu_has_clmul();
    if (clmul)
        return ~update_clmul(kTables.t[0], state, p, length);
#endif
    return ~update_sliced(kTables.t, state, p, length);
}

std::uint32_t crc32_sliced(const void* data, std::uint32_t length)
{
    return ~update_sliced(kTables.t, 0xFFFFFFFFu, static_cast<const std::uint8_t*>(data), length);
}
