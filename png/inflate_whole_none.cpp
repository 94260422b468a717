// Builds without libdeflate: every stream is inflated piece by piece, its
// Adler-32 zlib's.
#include "png/inflate.h"

#include <zlib.h>

bool inflate_whole_enabled()
{
    return false;
}

void set_inflate_whole_enabled(bool)
{
}

InflateStatus inflate_whole(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t, std::size_t&,
                            std::size_t&)
{
    return InflateStatus::bad_stream;
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count)
{
    // zlib takes counts of 32 bits.
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    while (count > 0) {
        const std::size_t piece = count < kMostPerCall ? count : kMostPerCall;
        adler = static_cast<std::uint32_t>(adler32(adler, bytes, static_cast<uInt>(piece)));
        bytes += piece;
        count -= piece;
    }
    return adler;
}
