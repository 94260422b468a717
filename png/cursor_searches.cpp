#include "png/cursor_searches.h"

#include "png/chunk_walk.h"

void walk_to_insertion_point(ChunkCursor& cursor)
{
    cursor.pos = cursor.base;
    std::uint64_t point = 0;
    // The image's signature was checked when it was loaded; a block that is
    // no PNG image leaves pos at base.
    if (find_insertion_point(block_source(cursor.base, cursor.size), point) == FindResult::found)
        cursor.pos = cursor.base + point;
}

bool walk_to_chunk(ChunkCursor& cursor, std::int32_t number)
{
    cursor.pos = cursor.base;
    WalkChunk chunk;
    if (number < 0 || find_chunk_by_number(block_source(cursor.base, cursor.size),
                                           static_cast<std::uint64_t>(number),
                                           chunk) != FindResult::found)
        return false;
    cursor.pos = cursor.base + chunk.offset;
    return true;
}
