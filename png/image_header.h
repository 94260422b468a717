// The image header (IHDR) and what follows from it: the sizes of rows and
// passes, and the lengths of the chunks whose contents depend on the colour
// type and the palette.
#pragma once

#include <cstdint>

constexpr std::uint32_t kImageHeaderLength = 13;

// Colour types (IHDR byte 9).
enum ColourType : std::uint8_t {
    kGreyscale = 0,
    kTruecolour = 2,
    kIndexed = 3,
    kGreyscaleAlpha = 4,
    kTruecolourAlpha = 6,
};

struct ImageHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t bit_depth;
    std::uint8_t colour_type;
    std::uint8_t compression;
    std::uint8_t filter;
    std::uint8_t interlace;
};

// Reads the 13 data bytes of an IHDR chunk; no value is checked.
ImageHeader read_image_header(const std::uint8_t data[kImageHeaderLength]);

// True when the colour type is one of the five, and the bit depth one it allows.
bool colour_type_known(std::uint8_t colour_type);
bool bit_depth_allowed(std::uint8_t colour_type, std::uint8_t bit_depth);

// Samples per pixel: 1 for greyscale and indexed, 2, 3 or 4; 0 for an unknown type.
std::uint32_t samples_per_pixel(std::uint8_t colour_type);

// Bytes of one row of `width` pixels without its filter byte, in 64 bits so
// that no width can wrap it. Needs a known colour type.
std::uint64_t row_bytes(const ImageHeader& header, std::uint32_t width);

// Bytes the image data decodes to: every row with its filter byte, over the
// seven passes of Adam7 when interlaced (empty passes have no rows);
// UINT64_MAX when that passes 2^64, as the largest 16-bit RGBA images do.
std::uint64_t decoded_image_size(const ImageHeader& header);
// The same for a frame of `width` x `height` pixels (APNG frames are never interlaced
// separately: they follow the image's interlace method).
std::uint64_t decoded_frame_size(const ImageHeader& header, std::uint32_t width,
                                 std::uint32_t height);

// Adam7: the pass's width and height for an image of `width` x `height`.
void adam7_pass_size(int pass, std::uint32_t width, std::uint32_t height, std::uint32_t& pass_width,
                     std::uint32_t& pass_height);

// The lengths sBIT, bKGD, tRNS and hIST may have, which follow from the
// colour type and the palette (`palette_entries` 0 when there is no PLTE).
struct LengthRange {
    bool allowed;        // false: the chunk may not appear with this colour type
    std::uint32_t least;
    std::uint32_t most;
};
bool length_depends_on_header(const std::uint8_t type[4]);
LengthRange dependent_length(const std::uint8_t type[4], const ImageHeader& header,
                             std::uint32_t palette_entries);
