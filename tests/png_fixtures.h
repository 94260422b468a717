// Small PNG images built byte by byte for the tests. CRCs come from zlib, an
// implementation independent of the program's own.
#pragma once

#include <cstdint>
#include <string>

using Bytes = std::string;

extern const Bytes kSignature;

Bytes be32(std::uint32_t value);
std::uint32_t zlib_crc(const Bytes& bytes);

// length, type, data, CRC
Bytes chunk(const Bytes& type, const Bytes& data);
// A chunk whose length field says `length` while only `data` follows.
Bytes chunk_with_length(std::uint32_t length, const Bytes& type, const Bytes& data);

Bytes ihdr_data();  // 13 bytes: a 1x1 RGB image
// Signature, IHDR, IDAT, IEND: the smallest common PNG file.
Bytes common_png();
