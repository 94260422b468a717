/*
 * Gives the lowest-level helpers for building PNG files: the signature, big-endian integers,
 * chunks with a zlib CRC, and a minimal 1x1 image built from them.
 */
#include "png_fixtures.h"

#include <zlib.h>

const Bytes kSignature("\x89PNG\r\n\x1a\n", 8);

// Most significant byte first, so 13 becomes 00 00 00 0D.
Bytes be32(std::uint32_t value)
{
    Bytes out(4, '\0');
    out[0] = static_cast<char>(value >> 24);
    out[1] = static_cast<char>(value >> 16);
    out[2] = static_cast<char>(value >> 8);
    out[3] = static_cast<char>(value);
    return out;
}

std::uint32_t zlib_crc(const Bytes& bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

Bytes chunk_with_length(std::uint32_t length, const Bytes& type, const Bytes& data)
{
    // The CRC covers type and data but not the length, so a false length still leaves a valid CRC.
    return be32(length) + type + data + be32(zlib_crc(type + data));
}

Bytes chunk(const Bytes& type, const Bytes& data)
{
    return chunk_with_length(static_cast<std::uint32_t>(data.size()), type, data);
}

Bytes ihdr_data()
{
    return be32(1) + be32(1) + Bytes("\x08\x02\x00\x00\x00", 5);
}

Bytes common_png()
{
    // The zlib stream of one filter byte and one black RGB pixel.
    const Bytes idat("\x78\x9c\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
    return kSignature + chunk("IHDR", ihdr_data()) + chunk("IDAT", idat) + chunk("IEND", "");
}
