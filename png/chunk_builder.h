// Building a new chunk: its length and type in front of the data, and the
// CRC-32 of type and data behind it. Every new chunk of both programs is
// framed here: pngchunk's around data held in a block, pngchunk-cli's as its
// data streams by (ChunkFramer).
#pragma once

#include <cstddef>
#include <cstdint>

// The 8 bytes in front of the data: the length, big-endian, and the type.
void build_chunk_header(std::uint8_t header[8], std::uint32_t length, const std::uint8_t type[4]);

// The running CRC of a chunk after its type: continue it over the data with
// crc32_update, then store_be32 the result behind the data.
std::uint32_t start_chunk_crc(const std::uint8_t type[4]);

// A chunk framed as its data streams by: the header first, then the data
// fed in pieces of any size, then the CRC.
struct ChunkFramer {
    std::uint8_t header[8];  // length and type, ready when framing begins
    std::uint32_t crc;       // of the type and the data fed so far
};

void begin_chunk_frame(ChunkFramer& framer, const std::uint8_t type[4], std::uint32_t length);
void feed_chunk_frame(ChunkFramer& framer, const std::uint8_t* data, std::size_t count);
// The CRC field that ends the chunk, big-endian.
void end_chunk_frame(const ChunkFramer& framer, std::uint8_t crc[4]);

// The 12 bytes that make data standing elsewhere (a mapped file) a chunk,
// written in front of it and behind it.
struct ChunkFrame {
    std::uint8_t header[8];  // length and type
    std::uint8_t crc[4];     // CRC-32 of type and data, big-endian
};

// Frames the `length` bytes at `data` (null for none) as a chunk of `type`,
// reading them once for the CRC.
void frame_chunk(ChunkFrame& frame, const std::uint8_t* data, std::uint32_t length,
                 const std::uint8_t type[4]);
