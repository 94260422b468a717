#include "png/chunk_builder.h"

#include "png/chunk_cursor.h"
#include "png/crc32.h"

#include <cstring>

void build_chunk_header(std::uint8_t header[8], std::uint32_t length, const std::uint8_t type[4])
{
    store_be32(header, length);
    std::memcpy(header + kTypeOffset, type, kTypeSize);
}

std::uint32_t start_chunk_crc(const std::uint8_t type[4])
{
    return crc32_update(0, type, kTypeSize);
}

void complete_chunk(std::uint8_t* chunk, std::uint32_t length, const std::uint8_t type[4])
{
    build_chunk_header(chunk, length, type);
    // Type and data are contiguous here: one pass over both.
    const std::uint32_t crc = crc32_compute(chunk + kTypeOffset, kTypeSize + length);
    store_be32(chunk + kDataOffset + length, crc);
}
