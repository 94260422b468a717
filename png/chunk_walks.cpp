#include "png/chunk_walks.h"

#include <cstring>

void walk_to_insertion_point(ChunkCursor& cursor)
{
    cursor.pos = cursor.base;
    // The first test, at base, sees signature bytes 4 to 7, never IEND. Whenever
    // the test runs, at least 8 bytes remain at pos: the signature was checked
    // before any walk, and a true step leaves 12 bytes.
    while (remaining_bytes(cursor) >= kTypeOffset + kTypeSize &&
           std::memcmp(cursor.pos + kTypeOffset, kIendType, kTypeSize) != 0) {
        if (!next_chunk(cursor))
            return;
    }
}

bool walk_to_chunk(ChunkCursor& cursor, std::int32_t number)
{
    cursor.pos = cursor.base;
    if (number < 0)
        return false;
    for (std::int32_t step = 0; step <= number; ++step)
        if (!next_chunk(cursor))
            return false;
    return true;
}
