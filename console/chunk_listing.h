// The numbered chunk list the run prints after loading an image.
#pragma once

#include "png/chunk_cursor.h"

#include <cstddef>
#include <cstdint>

// Room for the longest listing line: a 10-digit count, " : ", a 4-byte type,
// " ", a 10-digit length, " byte" and a two-byte line end.
constexpr std::size_t kListingLineCapacity = 40;

// Formats one listing line, "<number> : <type> <length right-aligned in 8> byte"
// and the line end, into `out`; returns its length. The type is cut at its first
// zero byte. The length is unsigned: lengths of 2^31 and more are never negative.
std::size_t format_chunk_line(char* out, std::int32_t number, const std::uint8_t* type,
                              std::uint32_t length, const char* line_end);

// Walks the image from the start and prints one line per chunk that fits.
// Returns the number of chunks printed; the cursor is left where the walk stopped.
std::int32_t list_chunks(ChunkCursor& cursor);
