#include "png/chunk_cursor.h"

#include "png/chunk_walk.h"

#include <cstring>

const std::uint8_t kPngSignature[kSignatureSize] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const std::uint8_t kIendType[kTypeSize] = {'I', 'E', 'N', 'D'};

std::uint32_t load_be32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void store_be32(std::uint8_t* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

bool has_png_signature(const ChunkCursor& cursor)
{
    return cursor.size >= kSignatureSize &&
           std::memcmp(cursor.base, kPngSignature, kSignatureSize) == 0;
}

std::uint32_t remaining_bytes(const ChunkCursor& cursor)
{
    return cursor.size - static_cast<std::uint32_t>(cursor.pos - cursor.base);
}

std::uint32_t chunk_length(const ChunkCursor& cursor)
{
    return load_be32(cursor.pos);
}

// Compares the length with what remains, never offset + length, so a length
// near 2^32 cannot wrap into a false fit.
bool chunk_fits_in(std::uint32_t length, std::uint64_t remaining)
{
    return remaining >= kChunkOverhead && length <= remaining - kChunkOverhead;
}

// The cursor is a view of the one walk (chunk_walk.h) over the block: pos is
// the chunk the walk last reported, or where it stopped.
bool next_chunk(ChunkCursor& cursor)
{
    const ChunkSource source = block_source(cursor.base, cursor.size);
    ChunkWalk walk;
    WalkChunk chunk;
    if (cursor.pos == cursor.base) {
        if (start_walk(walk, source) != WalkStart::png)
            return false;
    } else {
        // The chunk under the cursor is stepped over only when it fits, so a
        // call after a false result leaves pos where the walk stopped.
        resume_walk(walk, source, static_cast<std::uint64_t>(cursor.pos - cursor.base), 0);
        if (!next_walk_chunk(walk, chunk))
            return false;
    }
    const bool fits = next_walk_chunk(walk, chunk);
    cursor.pos = cursor.base + (fits ? chunk.offset : walk.next);
    return fits;
}
