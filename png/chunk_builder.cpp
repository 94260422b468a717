#include "png/chunk_builder.h"

#include "png/chunk_format.h"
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

void frame_chunk(ChunkFrame& frame, const std::uint8_t* data, std::uint32_t length,
                 const std::uint8_t type[4])
{
    build_chunk_header(frame.header, length, type);
    store_be32(frame.crc, crc32_update(start_chunk_crc(type), data, length));
}
