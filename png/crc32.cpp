#include "png/crc32.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define PNGCHUNK_CRC_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif
// The 512-bit path needs 64-byte aligned stack slots for its registers, which
// GCC cannot promise on Windows; there the 128-bit path serves.
#if defined(__x86_64__) && !defined(_WIN32)
#define PNGCHUNK_CRC_CLMUL512 1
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

// Folds a 128-bit remainder that stands for the data so far (the start value
// mixed in) with the rest of the data, 16 bytes at a time, then finishes the
// remainder and the last bytes with the byte table.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t finish_clmul(const std::uint32_t table[256], __m128i x,
                                                                     const std::uint8_t* p, std::size_t n)
{
    const __m128i k128 = fold_constants(0x1751997d0, 0x0ccaa009e);
    while (n >= 16) {
        x = _mm_xor_si128(fold(x, k128), load128(p));
        p += 16;
        n -= 16;
    }
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    // The remainder already holds the start value, so its own CRC starts from zero.
    const std::uint32_t crc = update_bytewise(table, 0, rest, sizeof rest);
    return update_bytewise(table, crc, p, n);
}

// Folds the data into one 128-bit remainder that is congruent to it modulo the
// polynomial, four lanes at a time. Needs n >= 64.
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
    const __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, k384), fold(x1, k256)),
                                    _mm_xor_si128(fold(x2, k128), x3));
    return finish_clmul(table, x, p, n);
}

#endif

#if PNGCHUNK_CRC_CLMUL512

bool cpu_has_clmul512()
{
    // The compiler's check asks the system too: the 512-bit registers must be
    // saved on a switch of tasks.
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") && cpu_has_clmul();
}

__attribute__((target("avx512f,vpclmulqdq"))) __m512i fold512(__m512i x, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) __m512i every_lane(__m128i k)
{
    // The masked forms, with a defined source: GCC 12 warns of the plain ones'
    // undefined one.
    return _mm512_mask_broadcast_i32x4(_mm512_setzero_si512(), 0xFFFF, k);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) __m128i lane(__m512i z, int i)
{
    switch (i) {
    case 0:
        return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, z, 0);
    case 1:
        return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, z, 1);
    case 2:
        return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, z, 2);
    default:
        return _mm512_mask_extracti32x4_epi32(_mm_setzero_si128(), 0xF, z, 3);
    }
}

// The same folding on four 512-bit registers, sixteen lanes, 256 bytes a
// step: then the registers into one, and its four lanes into one, by the
// distances between them. Needs n >= 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1"))) std::uint32_t update_clmul512(
    const std::uint32_t table[256], std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    const __m512i k2048 = every_lane(fold_constants(0x11542778a, 0x1322d1430));
    const __m512i k1536 = every_lane(fold_constants(0x1821d8bc0, 0x12e958ac4));
    const __m512i k1024 = every_lane(fold_constants(0x1e88ef372, 0x14a7fe880));
    const __m512i k512 = every_lane(fold_constants(0x154442bd4, 0x1c6e41596));
    const __m128i k384 = fold_constants(0x03db1ecdc, 0x174359406);
    const __m128i k256 = fold_constants(0x0f1da05aa, 0x15a546366);
    const __m128i k128 = fold_constants(0x1751997d0, 0x0ccaa009e);

    const __m512i start = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc)));
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), start);
    __m512i z1 = _mm512_loadu_si512(p + 64);
    __m512i z2 = _mm512_loadu_si512(p + 128);
    __m512i z3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    while (n >= 256) {
        z0 = _mm512_xor_si512(fold512(z0, k2048), _mm512_loadu_si512(p));
        z1 = _mm512_xor_si512(fold512(z1, k2048), _mm512_loadu_si512(p + 64));
        z2 = _mm512_xor_si512(fold512(z2, k2048), _mm512_loadu_si512(p + 128));
        z3 = _mm512_xor_si512(fold512(z3, k2048), _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i z = _mm512_xor_si512(_mm512_xor_si512(fold512(z0, k1536), fold512(z1, k1024)),
                                       _mm512_xor_si512(fold512(z2, k512), z3));
    const __m128i x = _mm_xor_si128(_mm_xor_si128(fold(lane(z, 0), k384), fold(lane(z, 1), k256)),
                                    _mm_xor_si128(fold(lane(z, 2), k128), lane(z, 3)));
    return finish_clmul(table, x, p, n);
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

bool crc32_has_path(CrcPath path)
{
    switch (path) {
    case CrcPath::clmul512:
#if PNGCHUNK_CRC_CLMUL512
        return cpu_has_clmul512();
#else
        return false;
#endif
    case CrcPath::clmul128:
#if PNGCHUNK_CRC_CLMUL
        return cpu_has_clmul();
#else
        return false;
#endif
    case CrcPath::sliced:
        return true;
    }
    return false;
}

CrcPath crc32_path()
{
    // The processor does not change while the program runs: asked once.
    static const CrcPath path = crc32_has_path(CrcPath::clmul512)   ? CrcPath::clmul512
                                : crc32_has_path(CrcPath::clmul128) ? CrcPath::clmul128
                                                                    : CrcPath::sliced;
    return path;
}

const char* crc32_path_name(CrcPath path)
{
    switch (path) {
    case CrcPath::clmul512:
        return "carry-less multiply, 512-bit";
    case CrcPath::clmul128:
        return "carry-less multiply, 128-bit";
    case CrcPath::sliced:
        return "slicing-by-16";
    }
    return "?";
}

std::uint32_t crc32_update_by(CrcPath path, std::uint32_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint32_t state = ~crc;
    if (length < kSlicingThreshold)
        return ~update_bytewise(kTables.t[0], state, p, length);
    switch (path) {
    case CrcPath::clmul512:
#if PNGCHUNK_CRC_CLMUL512
        return ~update_clmul512(kTables.t[0], state, p, length);
#else
        break;
#endif
    case CrcPath::clmul128:
#if PNGCHUNK_CRC_CLMUL
        return ~update_clmul(kTables.t[0], state, p, length);
#else
        break;
#endif
    case CrcPath::sliced:
        break;
    }
    return ~update_sliced(kTables.t, state, p, length);
}

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length)
{
    return crc32_update_by(crc32_path(), crc, data, length);
}
