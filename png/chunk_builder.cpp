/*
 * Frames chunks: a header of big-endian length and type, then a CRC-32 begun over the type and
 * continued over the data, stored big-endian behind it. frame_chunk does this in one pass through
 * the streaming framer.
 */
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
    // The CRC starts from 0 over the four type bytes; the length is not covered.
    return crc32_update(0, type, kTypeSize);
}

void begin_chunk_frame(ChunkFramer& framer, const std::uint8_t type[4], std::uint32_t length)
{
    build_chunk_header(framer.header, length, type);
    framer.crc = start_chunk_crc(type);
}

void feed_chunk_frame(ChunkFramer& framer, const std::uint8_t* data, std::size_t count)
{
    framer.crc = crc32_update(framer.crc, data, count);
}

void end_chunk_frame(const ChunkFramer& framer, std::uint8_t crc[4])
{
    store_be32(crc, framer.crc);
}

void frame_chunk(ChunkFrame& frame, const std::uint8_t* data, std::uint32_t length,
                 const std::uint8_t type[4])
{
    ChunkFramer framer;
    begin_chunk_frame(framer, type, length);
    // A zero length skips the feed, so data may then be null.
    if (length > 0)
        feed_chunk_frame(framer, data, length);
    std::memcpy(frame.header, framer.header, sizeof frame.header);
    end_chunk_frame(framer, frame.crc);
}
