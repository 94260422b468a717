// pngchunk's view of the one chunk walk (chunk_walk.h) over a PNG image it
// holds in one block (a mapping, or a stream read into memory).
//
// A ChunkCursor points into the block and never copies, allocates or changes
// a byte, and none of these functions reads outside the block, whatever the
// block holds.
#pragma once

#include "png/chunk_format.h"

#include <cstdint>

struct ChunkCursor {
    const std::uint8_t* base;  // first byte of the image (the first signature byte)
    const std::uint8_t* pos;   // base before the first step; afterwards the length
                               // field of the chunk under the cursor, or where the
                               // walk stopped. Always base <= pos <= base + size.
    std::uint32_t size;        // bytes in the image
};

// True when the image starts with the 8-byte PNG signature.
bool has_png_signature(const ChunkCursor& cursor);

// Steps to the next chunk and tells whether the chunk now under the cursor lies
// wholly inside the image. The first step of a walk (pos == base) checks the
// signature and lands on the first chunk. On false, pos stays where the walk
// stopped: the bytes from there to the end are those no fitting chunk covers.
bool next_chunk(ChunkCursor& cursor);

// The big-endian length field at pos. Only meaningful after next_chunk returned true.
std::uint32_t chunk_length(const ChunkCursor& cursor);

// Bytes from pos to the end of the image.
std::uint32_t remaining_bytes(const ChunkCursor& cursor);
