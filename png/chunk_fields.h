// One reader per known chunk kind: the data field parsed into its fields,
// with no judgement. The rules over these fields live in png/check/
// (check_contents.cpp, check_animation.cpp), where check asks whether a
// file's chunk is valid and the writers whether a new one may be written;
// whatever shows a chunk's meaning reads it through these same readers.
// IHDR's reader is read_image_header (image_header.h); the chunks that start
// with a keyword (text chunks, iCCP) are read by png/text_chunk.h.
//
// Each reader takes the chunk's data and its length, and reads only when the
// length is one the kind can have (false otherwise): a fixed length, or for
// sCAL, sPLT and pCAL at least the fields in front of their variable part
// within the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>

// cHRM: white point and primaries, each coordinate times 100000.
struct Chromaticities {
    std::uint32_t values[8];  // white x, y; red x, y; green x, y; blue x, y
};
bool read_chromaticities(const std::uint8_t* data, std::size_t length, Chromaticities& out);

// gAMA: the image gamma times 100000.
bool read_gamma(const std::uint8_t* data, std::size_t length, std::uint32_t& gamma);

// sRGB: the rendering intent (0 perceptual, 1 relative colorimetric, 2
// saturation, 3 absolute colorimetric).
bool read_rendering_intent(const std::uint8_t* data, std::size_t length, std::uint8_t& intent);

// cICP: coding-independent code points (ITU-T H.273).
struct CodePoints {
    std::uint8_t primaries;
    std::uint8_t transfer;
    std::uint8_t matrix;      // PNG is RGB: 0
    std::uint8_t full_range;  // 0 or 1
};
bool read_code_points(const std::uint8_t* data, std::size_t length, CodePoints& out);

// mDCV: the mastering display's primaries and white point (times 50000) and
// its luminance range (times 10000 cd/m2).
struct MasteringDisplay {
    std::uint16_t primaries[6];  // red x, y; green x, y; blue x, y
    std::uint16_t white[2];
    std::uint32_t max_luminance;
    std::uint32_t min_luminance;
};
bool read_mastering_display(const std::uint8_t* data, std::size_t length, MasteringDisplay& out);

// cLLI: content light levels, times 10000 cd/m2.
struct LightLevels {
    std::uint32_t max_content;
    std::uint32_t max_frame_average;
};
bool read_light_levels(const std::uint8_t* data, std::size_t length, LightLevels& out);

// pHYs: pixels per unit along x and y; unit 0 unknown (an aspect ratio), 1 the metre.
struct PhysicalSize {
    std::uint32_t x;
    std::uint32_t y;
    std::uint8_t unit;
};
bool read_physical_size(const std::uint8_t* data, std::size_t length, PhysicalSize& out);

// tIME: the last change, UTC.
struct TimeStamp {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
};
bool read_time_stamp(const std::uint8_t* data, std::size_t length, TimeStamp& out);

// oFFs: the image's position on a page; unit 0 the pixel, 1 the micrometre.
struct ImageOffset {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t unit;
};
bool read_image_offset(const std::uint8_t* data, std::size_t length, ImageOffset& out);

// sTER: the stereo layout (0 cross-fuse, 1 diverging-fuse).
bool read_stereo_mode(const std::uint8_t* data, std::size_t length, std::uint8_t& mode);

// sBIT: significant bits of each sample (1 to 4 of them, as the colour type has).
struct SignificantBits {
    std::uint8_t bits[4];
    std::uint8_t count;
};
bool read_significant_bits(const std::uint8_t* data, std::size_t length, SignificantBits& out);

// tRNS and bKGD hold two-byte samples (grey, or red, green, blue), or for an
// indexed image palette indexes (bKGD) or alpha values (tRNS), as the colour
// type decides: the reader gives the two-byte samples.
struct Samples {
    std::uint16_t values[3];
    std::uint8_t count;
};
bool read_samples(const std::uint8_t* data, std::size_t length, Samples& out);

// acTL: the frames of an animation and how often it plays (0: forever).
struct AnimationControl {
    std::uint32_t frames;
    std::uint32_t plays;
};
bool read_animation_control(const std::uint8_t* data, std::size_t length, AnimationControl& out);

// fcTL: one frame's place, size, delay and how it is disposed of and blended.
struct FrameControl {
    std::uint32_t sequence;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t x;
    std::uint32_t y;
    std::uint16_t delay_numerator;
    std::uint16_t delay_denominator;
    std::uint8_t dispose;  // 0 none, 1 background, 2 previous
    std::uint8_t blend;    // 0 source, 1 over
};
bool read_frame_control(const std::uint8_t* data, std::size_t length, FrameControl& out);

// eXIf: the byte order its TIFF header announces.
enum class ExifOrder : std::uint8_t { none, big_endian, little_endian };
ExifOrder read_exif_order(const std::uint8_t* data, std::size_t length);

// sCAL: the physical size of a pixel; unit 1 the metre, 2 the radian; width
// and height as ASCII numbers, separated by a zero byte.
struct PixelScale {
    std::uint8_t unit;
    const std::uint8_t* width;  // into the data
    std::size_t width_length;
    const std::uint8_t* height;
    std::size_t height_length;
};
bool read_pixel_scale(const std::uint8_t* data, std::size_t length, PixelScale& out);

// The keyword that starts sPLT and pCAL: its bytes in front of the first
// zero byte, which must come within the bytes given.
struct LeadingName {
    const std::uint8_t* name;  // into the data
    std::size_t length;
};
bool read_leading_name(const std::uint8_t* data, std::size_t length, LeadingName& out);

// sPLT: a suggested palette's name, sample depth (8 or 16) and entries.
struct SuggestedPalette {
    LeadingName name;
    bool has_depth;          // the chunk goes on after the name
    std::uint8_t depth;
    std::uint64_t entry_bytes;  // bytes after the depth: the entries
};
// `length` is the data field's; `held` of its bytes are at `data`.
bool read_suggested_palette(const std::uint8_t* data, std::size_t held, std::uint64_t length,
                            SuggestedPalette& out);

// pCAL: the calibration of the samples to physical values.
struct Calibration {
    LeadingName name;
    bool has_fields;            // the four-byte X0 and X1, equation type and count are there
    std::int32_t x0;
    std::int32_t x1;
    std::uint8_t equation;      // 0 linear, 1 base-e exponential, 2 arbitrary-base exponential, 3 hyperbolic
    std::uint8_t parameters;
};
bool read_calibration(const std::uint8_t* data, std::size_t length, Calibration& out);

// The number of parameters each pCAL equation type takes; 0 for an unknown type.
std::uint8_t calibration_parameters(std::uint8_t equation);
