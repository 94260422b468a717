#include "png/chunk_cursor.h"

#include "png/chunk_walk.h"

#include <cstring>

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
