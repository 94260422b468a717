#include "png/check/check_contents.h"

#include "png/check/check_text.h"
#include "png/chunk_format.h"

#include <cstring>

namespace {

// Reports the first of `count` four-byte integers at `data` that passes 2^31 - 1.
void check_png_integers(const WalkChunk& chunk, const std::uint8_t* data, std::size_t count,
                        ProblemList& problems)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t value = load_be32(data + 4 * i);
        if (value > kMaxPngInteger) {
            add_problem(problems, ProblemCode::value_too_large, &chunk, {value});
            return;
        }
    }
}

bool is_indexed(const ImageFacts& facts)
{
    return facts.header.colour_type == kIndexed;
}

void check_image_header(const WalkChunk& chunk, const std::uint8_t* data, ImageFacts& facts,
                        ProblemList& problems)
{
    const ImageHeader header = read_image_header(data);
    const std::uint64_t before = problems.errors;
    if (header.width == 0 || header.width > kMaxPngInteger)
        add_problem(problems, ProblemCode::width_invalid, &chunk, {header.width});
    if (header.height == 0 || header.height > kMaxPngInteger)
        add_problem(problems, ProblemCode::height_invalid, &chunk, {header.height});
    if (!colour_type_known(header.colour_type))
        add_problem(problems, ProblemCode::colour_type_invalid, &chunk, {header.colour_type});
    else if (!bit_depth_allowed(header.colour_type, header.bit_depth))
        add_problem(problems, ProblemCode::bit_depth_invalid, &chunk, {header.bit_depth, header.colour_type});
    if (header.compression != 0)
        add_problem(problems, ProblemCode::compression_method_invalid, &chunk, {header.compression});
    if (header.filter != 0)
        add_problem(problems, ProblemCode::filter_method_invalid, &chunk, {header.filter});
    if (header.interlace > 1)
        add_problem(problems, ProblemCode::interlace_method_invalid, &chunk, {header.interlace});
    // Every later rule that depends on the header needs all of it right.
    facts.have_header = problems.errors == before;
    facts.header = header;
}

void check_palette(const WalkChunk& chunk, ImageFacts& facts, ProblemList& problems)
{
    const std::uint32_t entries = chunk.length / 3;
    facts.plte_seen = true;
    facts.palette_entries = entries < 256 ? entries : 256;
    if (chunk.length == 0 || chunk.length % 3 != 0 || entries > 256) {
        add_problem(problems, ProblemCode::palette_length_invalid, &chunk, {chunk.length});
        return;
    }
    if (facts.have_header && is_indexed(facts)) {
        const std::uint32_t most = 1u << facts.header.bit_depth;
        if (entries > most)
            add_problem(problems, ProblemCode::palette_too_large, &chunk, {entries, most});
    }
}

// Grey or RGB samples of tRNS and bKGD: two bytes each, of which only the
// bit depth's low bits may be set.
void check_samples(const WalkChunk& chunk, const std::uint8_t* data, std::size_t count,
                   const ImageFacts& facts, ProblemList& problems)
{
    if (facts.header.bit_depth >= 16)
        return;
    const std::uint32_t most = (1u << facts.header.bit_depth) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t value = load_be16(data + 2 * i);
        if (value > most) {
            add_problem(problems, ProblemCode::sample_value_invalid, &chunk, {value, most});
            return;
        }
    }
}

void check_transparency(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                        ProblemList& problems)
{
    if (facts.header.colour_type == kGreyscale)
        check_samples(chunk, data, 1, facts, problems);
    else if (facts.header.colour_type == kTruecolour)
        check_samples(chunk, data, 3, facts, problems);
}

void check_background(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                      ProblemList& problems)
{
    const std::uint8_t colour = facts.header.colour_type;
    if (colour == kIndexed) {
        if (data[0] >= facts.palette_entries)
            add_problem(problems, ProblemCode::background_index_invalid, &chunk,
                        {data[0], facts.palette_entries});
        return;
    }
    check_samples(chunk, data, colour == kGreyscale || colour == kGreyscaleAlpha ? 1 : 3, facts, problems);
}

void check_significant_bits(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                            ProblemList& problems)
{
    // An indexed image's palette entries have 8 bits per sample.
    const std::uint32_t most = is_indexed(facts) ? 8 : facts.header.bit_depth;
    for (std::uint32_t i = 0; i < chunk.length; ++i) {
        if (data[i] == 0 || data[i] > most) {
            add_problem(problems, ProblemCode::significant_bits_invalid, &chunk, {data[i], most});
            return;
        }
    }
}

void check_time(const WalkChunk& chunk, const std::uint8_t* data, ProblemList& problems)
{
    const std::uint32_t year = load_be16(data);
    const std::uint8_t month = data[2];
    const std::uint8_t day = data[3];
    const std::uint8_t hour = data[4];
    const std::uint8_t minute = data[5];
    const std::uint8_t second = data[6];
    // Any year; 60 for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        add_problem(problems, ProblemCode::time_invalid, &chunk, {year, month, day, hour, minute, second});
}

// An ASCII floating-point number as sCAL holds it: digits with at most one
// point, an optional exponent.
bool is_ascii_number(const std::uint8_t* text, std::size_t length)
{
    std::size_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return false;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
            ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == length;
}

void check_scale(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held, ProblemList& problems)
{
    // Unit 1 (metre) or 2 (radian), then width and height as ASCII numbers
    // separated by a zero byte.
    bool valid = held >= 1 && (data[0] == 1 || data[0] == 2);
    if (valid && held == chunk.length) {
        const auto* text = data + 1;
        const std::size_t length = held - 1;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(text, 0, length));
        valid = zero != nullptr && is_ascii_number(text, static_cast<std::size_t>(zero - text)) &&
                is_ascii_number(zero + 1, length - static_cast<std::size_t>(zero - text) - 1);
    }
    if (!valid)
        add_problem(problems, ProblemCode::scale_invalid, &chunk);
}

// The keyword that starts sPLT and pCAL; the length of the keyword and its
// zero byte, or 0 when the held bytes have no zero byte.
std::size_t check_leading_keyword(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                                  ProblemList& problems)
{
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data, 0, held));
    if (zero == nullptr) {
        add_problem(problems, ProblemCode::text_fields_incomplete, &chunk);
        return 0;
    }
    const auto length = static_cast<std::size_t>(zero - data);
    std::uint8_t bad_byte = 0;
    report_keyword_problem(check_keyword(data, length, &bad_byte), length, bad_byte, chunk, problems);
    return length + 1;
}

void check_suggested_palette(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                             ProblemList& problems)
{
    const std::size_t name = check_leading_keyword(chunk, data, held, problems);
    if (name == 0)
        return;
    if (name >= held) {
        add_problem(problems, ProblemCode::suggested_palette_depth_invalid, &chunk, {0});
        return;
    }
    const std::uint8_t depth = data[name];
    if (depth != 8 && depth != 16) {
        add_problem(problems, ProblemCode::suggested_palette_depth_invalid, &chunk, {depth});
        return;
    }
    // Each entry: four samples of the depth and a two-byte frequency.
    const std::uint64_t entries = chunk.length - name - 1;
    const std::uint64_t entry_size = depth == 8 ? 6 : 10;
    if (entries % entry_size != 0)
        add_problem(problems, ProblemCode::suggested_palette_length_invalid, &chunk, {entries, entry_size});
}

void check_calibration(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                       ProblemList& problems)
{
    const std::size_t name = check_leading_keyword(chunk, data, held, problems);
    if (name == 0)
        return;
    // X0 and X1 (four bytes each), the equation type and the parameter count,
    // then the unit name; each equation type takes a fixed number of parameters.
    static const std::uint8_t kParameters[4] = {2, 3, 3, 4};
    const bool fields = held - name >= 11 && std::memchr(data + name + 10, 0, held - name - 10) != nullptr;
    const std::uint8_t equation = fields ? data[name + 8] : 0;
    if (!fields || equation > 3 || data[name + 9] != kParameters[equation])
        add_problem(problems, ProblemCode::calibration_invalid, &chunk);
}

}  // namespace

bool has_held_contents(const std::uint8_t type[4])
{
    static const char* const kHeld[] = {"IHDR", "PLTE", "tRNS", "bKGD", "sBIT", "hIST", "sRGB",
                                        "gAMA", "cHRM", "pHYs", "tIME", "cICP", "mDCV", "cLLI",
                                        "eXIf", "oFFs", "sTER", "sCAL", "pCAL", "sPLT", "acTL",
                                        "fcTL"};
    for (const char* held : kHeld)
        if (same_type(type, held))
            return true;
    return false;
}

bool check_chunk_length(const WalkChunk& chunk, const KnownChunk& known, const ImageFacts& facts,
                        ProblemList& problems)
{
    if (known.fixed_length >= 0) {
        const auto fixed = static_cast<std::uint32_t>(known.fixed_length);
        if (chunk.length != fixed) {
            add_problem(problems, ProblemCode::length_invalid, &chunk, {chunk.length, fixed, fixed});
            return false;
        }
        return true;
    }
    if (!length_depends_on_header(chunk.type))
        return true;
    if (!facts.have_header)
        return false;
    const bool needs_palette = same_type(chunk.type, "hIST") ||
                               (same_type(chunk.type, "tRNS") && facts.header.colour_type == kIndexed);
    if (!facts.plte_seen && needs_palette) {
        // In an indexed image the missing or late PLTE is what is wrong, and
        // is reported as such.
        if (facts.header.colour_type != kIndexed)
            add_problem(problems, ProblemCode::chunk_needs_plte, &chunk);
        return false;
    }
    if (!facts.plte_seen && facts.header.colour_type == kIndexed)
        return false;  // bKGD before a PLTE that is missing or late
    const LengthRange range = dependent_length(chunk.type, facts.header, facts.palette_entries);
    if (!range.allowed) {
        if (needs_palette)
            add_problem(problems, ProblemCode::chunk_needs_plte, &chunk);
        else
            add_problem(problems, ProblemCode::chunk_not_allowed_for_colour_type, &chunk,
                        {facts.header.colour_type});
        return false;
    }
    if (chunk.length < range.least || chunk.length > range.most) {
        add_problem(problems, ProblemCode::length_invalid, &chunk, {chunk.length, range.least, range.most});
        return false;
    }
    return true;
}

void check_chunk_contents(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                          ImageFacts& facts, ProblemList& problems)
{
    const std::uint8_t* type = chunk.type;
    if (same_type(type, "IHDR")) {
        check_image_header(chunk, data, facts, problems);
    } else if (same_type(type, "PLTE")) {
        check_palette(chunk, facts, problems);
    } else if (same_type(type, "tRNS")) {
        check_transparency(chunk, data, facts, problems);
    } else if (same_type(type, "bKGD")) {
        check_background(chunk, data, facts, problems);
    } else if (same_type(type, "sBIT")) {
        check_significant_bits(chunk, data, facts, problems);
    } else if (same_type(type, "sRGB")) {
        if (data[0] > 3)
            add_problem(problems, ProblemCode::rendering_intent_invalid, &chunk, {data[0]});
    } else if (same_type(type, "gAMA")) {
        // Gamma 0 would divide by zero; decoders ignore the chunk.
        if (load_be32(data) == 0)
            add_problem(problems, ProblemCode::gamma_zero, &chunk);
        check_png_integers(chunk, data, 1, problems);
    } else if (same_type(type, "cHRM")) {
        check_png_integers(chunk, data, 8, problems);
    } else if (same_type(type, "pHYs")) {
        check_png_integers(chunk, data, 2, problems);
        if (data[8] > 1)
            add_problem(problems, ProblemCode::pixel_unit_invalid, &chunk, {data[8]});
    } else if (same_type(type, "tIME")) {
        check_time(chunk, data, problems);
    } else if (same_type(type, "cICP")) {
        // PNG is RGB: matrix coefficients 0 (identity); the range flag is 0 or 1.
        if (data[2] != 0)
            add_problem(problems, ProblemCode::cicp_matrix_invalid, &chunk, {data[2]});
        if (data[3] > 1)
            add_problem(problems, ProblemCode::cicp_range_invalid, &chunk, {data[3]});
    } else if (same_type(type, "eXIf")) {
        // Exif data starts with its TIFF header, big- or little-endian.
        if (held < 4 || (std::memcmp(data, "MM\0*", 4) != 0 && std::memcmp(data, "II*\0", 4) != 0))
            add_problem(problems, ProblemCode::exif_signature_invalid, &chunk);
    } else if (same_type(type, "oFFs")) {
        if (data[8] > 1)
            add_problem(problems, ProblemCode::offset_unit_invalid, &chunk, {data[8]});
    } else if (same_type(type, "sTER")) {
        if (data[0] > 1)
            add_problem(problems, ProblemCode::stereo_mode_invalid, &chunk, {data[0]});
    } else if (same_type(type, "sCAL")) {
        check_scale(chunk, data, held, problems);
    } else if (same_type(type, "sPLT")) {
        check_suggested_palette(chunk, data, held, problems);
    } else if (same_type(type, "pCAL")) {
        check_calibration(chunk, data, held, problems);
    }
    // hIST, mDCV and cLLI: their lengths are all their rules.
}
