// The PNG container itself: the signature, the fixed sizes of a chunk's
// fields, and the big-endian integers every field is stored as. Every other
// part of png/ builds on these; this header needs none of them.
#pragma once

#include <cstdint>

// Fixed sizes of the PNG container, in bytes.
constexpr std::uint32_t kSignatureSize = 8;
constexpr std::uint32_t kChunkOverhead = 12;  // length + type + CRC around the data
constexpr std::uint32_t kTypeOffset = 4;      // from a chunk's first byte
constexpr std::uint32_t kDataOffset = 8;
constexpr std::uint32_t kTypeSize = 4;
// Longest data field PNG allows: lengths are limited to 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// The largest value of PNG's four-byte unsigned integers, also 2^31 - 1.
constexpr std::uint32_t kMaxPngInteger = 0x7FFFFFFFu;

extern const std::uint8_t kPngSignature[kSignatureSize];
extern const std::uint8_t kIendType[kTypeSize];

// Reads a big-endian 16- or 32-bit value; writes a 32-bit one.
std::uint32_t load_be16(const std::uint8_t* bytes);
std::uint32_t load_be32(const std::uint8_t* bytes);
void store_be32(std::uint8_t* bytes, std::uint32_t value);
