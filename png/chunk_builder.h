// Building a new chunk: its length and type in front of the data, and the
// CRC-32 of type and data behind it. Both programs' insertions build their
// chunks here, the one in a single block, the other around data that streams.
#pragma once

#include <cstdint>

// The 8 bytes in front of the data: the length, big-endian, and the type.
void build_chunk_header(std::uint8_t header[8], std::uint32_t length, const std::uint8_t type[4]);

// The running CRC of a chunk after its type: continue it over the data with
// crc32_update, then store_be32 the result behind the data.
std::uint32_t start_chunk_crc(const std::uint8_t type[4]);

// A whole chunk in one block of length + 12 bytes whose data already stands
// at offset 8: writes the header in front of it and the CRC behind it.
void complete_chunk(std::uint8_t* chunk, std::uint32_t length, const std::uint8_t type[4]);
