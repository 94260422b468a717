// pngchunk's two searches over the image it holds (chunk_cursor.h), each
// from the start: the place a new chunk goes, and a chunk by its number.
#pragma once

#include "png/chunk_cursor.h"

#include <cstdint>

// Leaves pos on the first IEND chunk the walk reaches, or, when it reaches
// none, where the walk stopped. A new chunk goes in at pos: the bytes before it
// and from it on are written unchanged around the new chunk.
void walk_to_insertion_point(ChunkCursor& cursor);

// Leaves pos on chunk `number` as the listing counted it. False when there is
// no such chunk (a negative number, or one past the last chunk that fits).
bool walk_to_chunk(ChunkCursor& cursor, std::int32_t number);
