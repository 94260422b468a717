/*
 * Reads IHDR fields and derives sizes from them: the bytes per row, the Adam7 pass sizes, and the
 * decoded size of an image or frame, with every row's filter byte counted. That decoded size is
 * computed with saturating arithmetic, so huge images give UINT64_MAX instead of wrapping.
 * dependent_length gives the allowed length of chunks whose size follows from the colour type and
 * the palette size.
 */
#include "png/image_header.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b)
{
    // The a != 0 test avoids dividing by zero, and zero times anything is zero.
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

}  // namespace

ImageHeader read_image_header(const std::uint8_t data[kImageHeaderLength])
{
    // Width and height are big-endian; the five single bytes follow in IHDR order.
    return ImageHeader{load_be32(data), load_be32(data + 4), data[8], data[9],
                       data[10],        data[11],            data[12]};
}

bool colour_type_known(std::uint8_t colour_type)
{
    return samples_per_pixel(colour_type) != 0;
}

bool bit_depth_allowed(std::uint8_t colour_type, std::uint8_t bit_depth)
{
    switch (colour_type) {
    case kGreyscale:
        return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 ||
               bit_depth == 16;
    case kIndexed:
        return bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
    case kTruecolour:
    case kGreyscaleAlpha:
    case kTruecolourAlpha:
        return bit_depth == 8 || bit_depth == 16;
    default:
        return false;
    }
}

std::uint32_t samples_per_pixel(std::uint8_t colour_type)
{
    switch (colour_type) {
    case kGreyscale:
    case kIndexed:
        return 1;
    case kGreyscaleAlpha:
        return 2;
    case kTruecolour:
        return 3;
    case kTruecolourAlpha:
        return 4;
    default:
        return 0;
    }
}

std::uint64_t row_bytes(const ImageHeader& header, std::uint32_t width)
{
    // At most 2^32-1 pixels times 4 samples times 16 bits, so this fits 64 bits.
    const std::uint64_t bits = std::uint64_t{width} * samples_per_pixel(header.colour_type) *
                               header.bit_depth;
    // Rounds bits up to whole bytes: width 3 of 8-bit RGB is 72 bits, 9 bytes; width 5 at 1-bit
    // greyscale is 5 bits, 1 byte.
    return (bits + 7) / 8;
}

void adam7_pass_size(int pass, std::uint32_t width, std::uint32_t height, std::uint32_t& pass_width,
                     std::uint32_t& pass_height)
{
    // Starting column and row, and the steps between them, of the seven passes.
    static const std::uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0};
    static const std::uint32_t kStartY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const std::uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
    static const std::uint32_t kStepY[7] = {8, 8, 8, 4, 4, 2, 2};
    // Ceiling division over the columns from the start: width 10 gives pass 0 (10+7)/8 = 2 and
    // pass 1 (10-4+7)/8 = 1. A width at or below the start column gives 0.
    pass_width = width > kStartX[pass] ? (width - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass] : 0;
    pass_height =
        height > kStartY[pass] ? (height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass] : 0;
}

std::uint64_t decoded_frame_size(const ImageHeader& header, std::uint32_t width,
                                 std::uint32_t height)
{
    if (header.interlace == 0)
        return saturating_multiply(row_bytes(header, width) + 1, height);
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        std::uint32_t pass_width = 0;
        std::uint32_t pass_height = 0;
        adam7_pass_size(pass, width, height, pass_width, pass_height);
        // A pass with no columns or no rows adds nothing, not even filter bytes.
        if (pass_width != 0 && pass_height != 0)
            total = saturating_add(total, saturating_multiply(row_bytes(header, pass_width) + 1, pass_height));
    }
    return total;
}

std::uint64_t decoded_image_size(const ImageHeader& header)
{
    return decoded_frame_size(header, header.width, header.height);
}

bool length_depends_on_header(const std::uint8_t type[4])
{
    return same_type(type, "sBIT") || same_type(type, "bKGD") || same_type(type, "tRNS") ||
           same_type(type, "hIST");
}

LengthRange dependent_length(const std::uint8_t type[4], const ImageHeader& header,
                             std::uint32_t palette_entries)
{
    const std::uint8_t colour = header.colour_type;
    auto exactly = [](std::uint32_t n) { return LengthRange{true, n, n}; };
    if (same_type(type, "sBIT")) {
        // One byte per channel; an indexed image's palette has three.
        return exactly(colour == kIndexed ? 3 : samples_per_pixel(colour));
    }
    if (same_type(type, "bKGD")) {
        if (colour == kIndexed)
            return exactly(1);
        // bKGD holds one two-byte sample for greyscale types, or three for colour types.
        return exactly(colour == kGreyscale || colour == kGreyscaleAlpha ? 2 : 6);
    }
    if (same_type(type, "tRNS")) {
        if (colour == kGreyscale)
            return exactly(2);
        if (colour == kTruecolour)
            return exactly(6);
        // Indexed tRNS holds 1 up to palette_entries bytes, and is not allowed without a palette.
        if (colour == kIndexed)
            return LengthRange{palette_entries > 0, 1, palette_entries};
        return LengthRange{false, 0, 0};  // an alpha channel says it already
    }
    if (same_type(type, "hIST"))
        return LengthRange{palette_entries > 0, 2 * palette_entries, 2 * palette_entries};
    // A type without a dependent length may have any length up to kMaxChunkLength.
    return LengthRange{true, 0, kMaxChunkLength};
}
