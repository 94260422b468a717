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

// The slicing path that crc32_compute takes where the processor has no
// carry-less multiplication; callable directly so that tests cover it everywhere.
std::uint32_t crc32_sliced(const void* data, std::uint32_t length);

// Which way crc32_compute goes on this processor: folding with carry-less
// multiplication, or table slicing. For tests and the benchmark report.
bool crc32_uses_clmul();
