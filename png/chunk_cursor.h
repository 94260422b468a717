// The chunk walk over a PNG image held in memory.
//
// The whole file sits in one block; a ChunkCursor points into it and never
// copies, allocates or changes a byte. All chunk access in the program goes
// through these few functions, and none of them reads outside the block,
// whatever the block holds.
#pragma once

#include <cstdint>

struct ChunkCursor {
    const std::uint8_t* base;  // first byte of the image (the first signature byte)
    const std::uint8_t* pos;   // base before the first step; afterwards the length
                               // field of the chunk under the cursor, or where the
                               // walk stopped. Always base <= pos <= base + size.
    std::uint32_t size;        // bytes in the image
};

// Fixed sizes of the PNG container, in bytes.
constexpr std::uint32_t kSignatureSize = 8;
constexpr std::uint32_t kChunkOverhead = 12;  // length + type + CRC around the data
constexpr std::uint32_t kTypeOffset = 4;      // from a chunk's first byte
constexpr std::uint32_t kDataOffset = 8;
constexpr std::uint32_t kTypeSize = 4;
// Longest data field PNG allows: lengths are limited to 2^31 - 1.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFFu;

extern const std::uint8_t kPngSignature[kSignatureSize];
extern const std::uint8_t kIendType[kTypeSize];

// True when the image starts with the 8-byte PNG signature.
bool has_png_signature(const ChunkCursor& cursor);

// Steps to the next chunk and tells whether the chunk now under the cursor lies
// wholly inside the image. The first step of a walk (pos == base) checks the
// signature and lands on the first chunk. On false, pos stays where the walk
// stopped: the bytes from there to the end are those no fitting chunk covers.
bool next_chunk(ChunkCursor& cursor);

// The big-endian length field at pos. Only meaningful after next_chunk returned true.
std::uint32_t chunk_length(const ChunkCursor& cursor);

// The fit rule of every walk, on a chunk's length field alone: a chunk whose
// first byte has `remaining` bytes of the file from it on lies wholly in the
// file (length, type, data and CRC). Both the walk over a block in memory and
// the streamed walk over a file of any size decide with it.
bool chunk_fits_in(std::uint32_t length, std::uint64_t remaining);

// Bytes from pos to the end of the image.
std::uint32_t remaining_bytes(const ChunkCursor& cursor);

// Reads a big-endian 32-bit value; writes one.
std::uint32_t load_be32(const std::uint8_t* bytes);
void store_be32(std::uint8_t* bytes, std::uint32_t value);
