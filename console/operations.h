// The two operations of the menu. Each returns false when the user named an
// output and it could not be written, or when a file it reads turned out
// shortened since it was loaded (a failed read; nothing is written then);
// every other ending (a cancelled chooser, a file that cannot be read, no
// such chunk) is quiet and returns true.
#pragma once

#include "platform/file_choosers.h"
#include "platform/file_mapping.h"
#include "png/chunk_cursor.h"

#include <cstdint>

// 1: the whole contents of a chosen file become a new chunk, with a typed
// type, placed before the image's IEND chunk and saved as a new PNG file.
bool insert_chunk(ChunkCursor& cursor, FileBlock& image, PathBuffer& path);

// 2: the data field of the chunk with the typed number is saved to a file.
bool extract_chunk(ChunkCursor& cursor, FileBlock& image, std::int32_t chunk_count, PathBuffer& path);
