/*
 * Parses each known chunk kind's data field into the plain structs of chunk_fields.h. Each reader
 * checks only that the length is one the kind can have and leaves value rules to its callers.
 * Integers come through load_be32 and load_be16. The sCAL, sPLT and pCAL readers return pointers
 * into the caller's data rather than copies, so those results last only as long as that buffer. No
 * reader touches a byte past the length it is given.
 */
#include "png/chunk_fields.h"

#include "png/chunk_format.h"

#include <cstring>

namespace {

// Gives the two's-complement value without an out-of-range unsigned-to-signed conversion. Above
// 0x7FFFFFFF it negates the complement and subtracts one, so 0xFFFFFFFF gives -0 - 1 = -1 and
// 0x80000000 gives -2147483647 - 1, which is INT32_MIN.
std::int32_t load_signed_be32(const std::uint8_t* bytes)
{
    const std::uint32_t value = load_be32(bytes);
    return value <= 0x7FFFFFFFu ? static_cast<std::int32_t>(value)
                                : -static_cast<std::int32_t>(~value) - 1;
}

// load_be16 fills only the low 16 bits of its 32-bit result, so the narrowing loses nothing.
std::uint16_t load_u16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(load_be16(bytes));
}

}  // namespace

bool read_chromaticities(const std::uint8_t* data, std::size_t length, Chromaticities& out)
{
    if (length != 32)
        return false;
    for (std::size_t i = 0; i < 8; ++i)
        out.values[i] = load_be32(data + 4 * i);
    return true;
}

bool read_gamma(const std::uint8_t* data, std::size_t length, std::uint32_t& gamma)
{
    if (length != 4)
        return false;
    gamma = load_be32(data);
    return true;
}

bool read_rendering_intent(const std::uint8_t* data, std::size_t length, std::uint8_t& intent)
{
    if (length != 1)
        return false;
    intent = data[0];
    return true;
}

bool read_code_points(const std::uint8_t* data, std::size_t length, CodePoints& out)
{
    if (length != 4)
        return false;
    out = CodePoints{data[0], data[1], data[2], data[3]};
    return true;
}

bool read_mastering_display(const std::uint8_t* data, std::size_t length, MasteringDisplay& out)
{
    if (length != 24)
        return false;
    // Bytes 0 to 11 are the six primary coordinates and 12 to 15 the white point, followed by two
    // four-byte luminances.
    for (std::size_t i = 0; i < 6; ++i)
        out.primaries[i] = load_u16(data + 2 * i);
    out.white[0] = load_u16(data + 12);
    out.white[1] = load_u16(data + 14);
    out.max_luminance = load_be32(data + 16);
    out.min_luminance = load_be32(data + 20);
    return true;
}

bool read_light_levels(const std::uint8_t* data, std::size_t length, LightLevels& out)
{
    if (length != 8)
        return false;
    out = LightLevels{load_be32(data), load_be32(data + 4)};
    return true;
}

bool read_physical_size(const std::uint8_t* data, std::size_t length, PhysicalSize& out)
{
    if (length != 9)
        return false;
    out = PhysicalSize{load_be32(data), load_be32(data + 4), data[8]};
    return true;
}

bool read_time_stamp(const std::uint8_t* data, std::size_t length, TimeStamp& out)
{
    if (length != 7)
        return false;
    out = TimeStamp{load_u16(data), data[2], data[3], data[4], data[5], data[6]};
    return true;
}

bool read_image_offset(const std::uint8_t* data, std::size_t length, ImageOffset& out)
{
    if (length != 9)
        return false;
    out = ImageOffset{load_signed_be32(data), load_signed_be32(data + 4), data[8]};
    return true;
}

bool read_stereo_mode(const std::uint8_t* data, std::size_t length, std::uint8_t& mode)
{
    if (length != 1)
        return false;
    mode = data[0];
    return true;
}

bool read_significant_bits(const std::uint8_t* data, std::size_t length, SignificantBits& out)
{
    // One byte per sample, one to four of them; whether the count suits the colour type is left to
    // the caller.
    if (length < 1 || length > 4)
        return false;
    // Zeroing first leaves the unused bits entries at 0 when fewer than four bytes are copied.
    out = SignificantBits{};
    std::memcpy(out.bits, data, length);
    out.count = static_cast<std::uint8_t>(length);
    return true;
}

bool read_samples(const std::uint8_t* data, std::size_t length, Samples& out)
{
    // Two bytes hold one grey sample and six hold red, green and blue, so count is length / 2: 1
    // or 3; the zeroing below clears unused values.
    if (length != 2 && length != 6)
        return false;
    out = Samples{};
    out.count = static_cast<std::uint8_t>(length / 2);
    for (std::size_t i = 0; i < out.count; ++i)
        out.values[i] = load_u16(data + 2 * i);
    return true;
}

bool read_animation_control(const std::uint8_t* data, std::size_t length, AnimationControl& out)
{
    if (length != 8)
        return false;
    out = AnimationControl{load_be32(data), load_be32(data + 4)};
    return true;
}

bool read_frame_control(const std::uint8_t* data, std::size_t length, FrameControl& out)
{
    if (length != 26)
        return false;
    out = FrameControl{load_be32(data),      load_be32(data + 4),  load_be32(data + 8),
                       load_be32(data + 12), load_be32(data + 16), load_u16(data + 20),
                       load_u16(data + 22),  data[24],             data[25]};
    return true;
}

ExifOrder read_exif_order(const std::uint8_t* data, std::size_t length)
{
    // Exif data starts with its TIFF header, big- or little-endian.
    if (length >= 4 && std::memcmp(data, "MM\0*", 4) == 0)
        return ExifOrder::big_endian;
    if (length >= 4 && std::memcmp(data, "II*\0", 4) == 0)
        return ExifOrder::little_endian;
    return ExifOrder::none;
}

bool read_pixel_scale(const std::uint8_t* data, std::size_t length, PixelScale& out)
{
    // The unit byte must be there, and the text after it must hold the zero byte that separates
    // width from height.
    if (length < 1)
        return false;
    const std::uint8_t* text = data + 1;
    const std::size_t text_length = length - 1;
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(text, 0, text_length));
    if (zero == nullptr)
        return false;
    out.unit = data[0];
    out.width = text;
    // Example: unit 1 then "1.5", zero, "2" (length 6) gives text_length 5 and width_length 3, and
    // height is the one byte after the zero.
    out.width_length = static_cast<std::size_t>(zero - text);
    out.height = zero + 1;
    out.height_length = text_length - out.width_length - 1;
    return true;
}

bool read_leading_name(const std::uint8_t* data, std::size_t length, LeadingName& out)
{
    // memchr is never reached for an empty field, so data may be null when length is 0.
    const auto* zero = static_cast<const std::uint8_t*>(length > 0 ? std::memchr(data, 0, length) : nullptr);
    if (zero == nullptr)
        return false;
    out = LeadingName{data, static_cast<std::size_t>(zero - data)};
    return true;
}

bool read_suggested_palette(const std::uint8_t* data, std::size_t held, std::uint64_t length,
                            SuggestedPalette& out)
{
    if (!read_leading_name(data, held, out.name))
        return false;
    // The depth byte counts only if it lies within the held bytes, but entry_bytes uses the full
    // field length, so a caller holding only the start of a long sPLT still learns its size.
    // Example: name "ab", held 10, length 100 gives depth_at 3 and entry_bytes 100 - 3 - 1 = 96.
    const std::size_t depth_at = out.name.length + 1;
    out.has_depth = depth_at < held;
    out.depth = out.has_depth ? data[depth_at] : 0;
    out.entry_bytes = out.has_depth ? length - depth_at - 1 : 0;
    return true;
}

bool read_calibration(const std::uint8_t* data, std::size_t length, Calibration& out)
{
    if (!read_leading_name(data, length, out.name))
        return false;
    // at is at most length because the name's zero byte lay inside it, so length - at cannot wrap.
    // The ten bytes are X0, X1, the equation type and the parameter count; without them, x0, x1,
    // equation and parameters keep what out held before.
    const std::size_t at = out.name.length + 1;
    out.has_fields = length - at >= 10;
    if (out.has_fields) {
        out.x0 = load_signed_be32(data + at);
        out.x1 = load_signed_be32(data + at + 4);
        out.equation = data[at + 8];
        out.parameters = data[at + 9];
    }
    return true;
}

std::uint8_t calibration_parameters(std::uint8_t equation)
{
    // Indexed by equation type: 0 takes 2 parameters, 1 and 2 take 3, and 3 takes 4; any type from
    // 4 up gives 0.
    static const std::uint8_t kParameters[4] = {2, 3, 3, 4};
    return equation < 4 ? kParameters[equation] : 0;
}
