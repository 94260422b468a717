#include "png/chunk_cursor.h"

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

// Whether a whole chunk starts at pos and ends inside the image. The length
// field itself is read only once 12 bytes are known to be there.
static bool chunk_fits(const ChunkCursor& cursor)
{
    const std::uint32_t remaining = remaining_bytes(cursor);
    if (remaining < kChunkOverhead)
        return false;
    return chunk_fits_in(chunk_length(cursor), remaining);
}

bool next_chunk(ChunkCursor& cursor)
{
    if (cursor.pos == cursor.base) {
        if (!has_png_signature(cursor))
            return false;
        cursor.pos = cursor.base + kSignatureSize;
        return chunk_fits(cursor);
    }
    // Also guards a call after a false result: a chunk that did not fit is
    // never stepped over, so pos cannot pass the end of the image.
    if (!chunk_fits(cursor))
        return false;
    // The chunk fits: length <= remaining - 12, so length + 12 neither wraps
    // nor carries pos past the end of the image.
    cursor.pos += chunk_length(cursor) + kChunkOverhead;
    return chunk_fits(cursor);
}
