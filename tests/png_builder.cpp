#include "png_builder.h"

#include <zlib.h>

namespace {

std::uint32_t samples_of(std::uint8_t colour)
{
    switch (colour) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// Adam7 written out on its own here, as the standard's table gives it.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
const Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint32_t count_from(std::uint32_t start, std::uint32_t step, std::uint32_t size)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

}  // namespace

Bytes ihdr_of(const ImageFormat& format, std::uint8_t compression, std::uint8_t filter)
{
    Bytes data = be32(format.width) + be32(format.height);
    data += static_cast<char>(format.depth);
    data += static_cast<char>(format.colour);
    data += static_cast<char>(compression);
    data += static_cast<char>(filter);
    data += static_cast<char>(format.interlace);
    return data;
}

Bytes scanlines(const ImageFormat& format, const std::function<std::uint8_t(int, std::uint32_t, std::uint32_t)>& byte_at,
                std::uint8_t filter)
{
    Bytes out;
    const int passes = format.interlace ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t width = format.width;
        std::uint32_t height = format.height;
        if (format.interlace) {
            width = count_from(kAdam7[pass].x0, kAdam7[pass].dx, format.width);
            height = count_from(kAdam7[pass].y0, kAdam7[pass].dy, format.height);
        }
        if (width == 0 || height == 0)
            continue;
        const std::uint64_t bits = std::uint64_t{width} * samples_of(format.colour) * format.depth;
        const auto row_bytes = static_cast<std::uint32_t>((bits + 7) / 8);
        for (std::uint32_t row = 0; row < height; ++row) {
            out += static_cast<char>(filter);
            for (std::uint32_t i = 0; i < row_bytes; ++i)
                out += static_cast<char>(byte_at(pass, row, i));
        }
    }
    return out;
}

Bytes blank_scanlines(const ImageFormat& format)
{
    return scanlines(format, [](int, std::uint32_t, std::uint32_t) { return std::uint8_t{0}; });
}

Bytes zlib_stream(const Bytes& data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

Bytes png_of(const std::vector<Bytes>& chunks)
{
    // Not kSignature: fixtures are made before other files' constants may be.
    Bytes out("\x89PNG\r\n\x1a\n", 8);
    for (const Bytes& c : chunks)
        out += c;
    return out;
}

Bytes simple_png(const ImageFormat& format, const std::vector<Bytes>& before_idat)
{
    std::vector<Bytes> chunks = {chunk("IHDR", ihdr_of(format))};
    chunks.insert(chunks.end(), before_idat.begin(), before_idat.end());
    chunks.push_back(chunk("IDAT", zlib_stream(blank_scanlines(format))));
    chunks.push_back(chunk("IEND", ""));
    return png_of(chunks);
}

Bytes fctl_data(std::uint32_t sequence, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                std::uint32_t y, std::uint8_t dispose, std::uint8_t blend)
{
    Bytes data = be32(sequence) + be32(width) + be32(height) + be32(x) + be32(y);
    data += Bytes("\x00\x01\x00\x0a", 4);  // a delay of 1/10 s
    data += static_cast<char>(dispose);
    data += static_cast<char>(blend);
    return data;
}

Bytes actl_data(std::uint32_t frames, std::uint32_t plays)
{
    return be32(frames) + be32(plays);
}

Bytes fdat(std::uint32_t sequence, const Bytes& data)
{
    return chunk("fdAT", be32(sequence) + data);
}
