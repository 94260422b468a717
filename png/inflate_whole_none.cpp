// Builds without libdeflate: every stream is inflated piece by piece.
#include "png/inflate.h"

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
