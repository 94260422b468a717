// The CRC-32 that closes every PNG chunk (ISO 3309 / ITU-T V.42, reflected
// polynomial 0xEDB88320), computed over a chunk's type and data fields.
#pragma once

#include <cstddef>
#include <cstdint>

// Fills table[i] with the CRC remainder of the single byte i.
void crc32_build_table(std::uint32_t table[256]);

// CRC-32 of `length` bytes at `data`; 0 for no bytes. The same as
// crc32_update(0, data, length): one set of tables, built by the compiler as
// constants, serves every path, so there is no set-up step and no state.
std::uint32_t crc32_compute(const void* data, std::uint32_t length);

// Continues a running CRC over `length` more bytes, for data that arrives in
// pieces: start with 0, feed the pieces in order, and the result equals
// crc32_compute over all of them at once. Small pieces (a chunk's four type
// bytes) cost no set-up.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t length);

// The same checksum one byte at a time, straight from the definition, with a
// table crc32_build_table fills in the call. Slow; the reference that the
// fast paths are tested and measured against.
std::uint32_t crc32_bytewise(const void* data, std::uint32_t length);

// The ways crc32_update can go, widest first. It takes the first that this
// processor (and, for the 512-bit registers, its system) supports.
enum class CrcPath {
    clmul512,  // carry-less multiplication on 512-bit registers (AVX-512 VPCLMULQDQ)
    clmul128,  // carry-less multiplication on 128-bit registers (PCLMULQDQ)
    sliced,    // table slicing, everywhere
};

// The path crc32_update takes here.
CrcPath crc32_path();

// Whether this processor can take `path`.
bool crc32_has_path(CrcPath path);

// crc32_update(crc, data, length) by the given path, which this processor must
// have: so that tests cover every path the machine has, and the benchmark
// compares them.
std::uint32_t crc32_update_by(CrcPath path, std::uint32_t crc, const void* data, std::size_t length);

// The path's name, for reports.
const char* crc32_path_name(CrcPath path);
