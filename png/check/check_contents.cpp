/*
 * Judges the known chunks' contents in two steps: check_chunk_length runs at a chunk's start, and
 * check_chunk_contents then dispatches on the type to one helper per chunk. The two share an
 * ImageFacts, which IHDR, PLTE and sPLT fill and which later chunks read: the bit depth, colour
 * type and palette size decide their limits. Both steps report through add_problem, and each
 * helper stops at its first failing value, so one chunk rarely gives more than one problem of a
 * kind.
 */
#include "png/check/check_contents.h"

#include "png/check/check_text.h"
#include "png/chunk_fields.h"
#include "png/chunk_format.h"
#include "png/text_chunk.h"

#include <cstring>

namespace {

// Reports the first of `count` four-byte integers that passes 2^31 - 1.
void check_png_integers(const WalkChunk& chunk, const std::uint32_t* values, std::size_t count,
                        ProblemList& problems)
{
    // Only the first value past the limit is reported: a cHRM with two such values gives one
    // problem.
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] > kMaxPngInteger) {
            add_problem(problems, ProblemCode::value_too_large, &chunk, {values[i]});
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
    // The error count before the field checks; have_header below is true only when none of them
    // raised it.
    const std::uint64_t before = problems.errors;
    if (header.width == 0 || header.width > kMaxPngInteger)
        add_problem(problems, ProblemCode::width_invalid, &chunk, {header.width});
    if (header.height == 0 || header.height > kMaxPngInteger)
        add_problem(problems, ProblemCode::height_invalid, &chunk, {header.height});
    // The allowed bit depths depend on the colour type, so the depth is judged only for a known
    // colour type.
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
    // The header is kept even when invalid, but have_header tells later rules not to rely on it.
    facts.header = header;
}

void check_palette(const WalkChunk& chunk, ImageFacts& facts, ProblemList& problems)
{
    // Integer division: a length of 769 gives 256 entries and is reported for its remainder; 771
    // gives 257, which is reported as too many but recorded as 256.
    const std::uint32_t entries = chunk.length / 3;
    // Recorded before the length is judged, so later chunks see a PLTE even when this one is
    // malformed.
    facts.plte_seen = true;
    facts.palette_entries = entries < 256 ? entries : 256;
    if (chunk.length == 0 || chunk.length % 3 != 0 || entries > 256) {
        add_problem(problems, ProblemCode::palette_length_invalid, &chunk, {chunk.length});
        return;
    }
    if (facts.have_header && is_indexed(facts)) {
        // The bit depth bounds the palette: at depth 4 the limit is 16, so a 17-entry palette is
        // reported.
        const std::uint32_t most = 1u << facts.header.bit_depth;
        if (entries > most)
            add_problem(problems, ProblemCode::palette_too_large, &chunk, {entries, most});
    }
}

// Grey or RGB samples of tRNS and bKGD: only the bit depth's low bits may be set.
void check_samples(const WalkChunk& chunk, const Samples& samples, const ImageFacts& facts,
                   ProblemList& problems)
{
    // Every value is in range at depth 16, so there is nothing to check.
    if (facts.header.bit_depth >= 16)
        return;
    // At depth 2 the limit is 3, so a sample of 4 is reported.
    const std::uint32_t most = (1u << facts.header.bit_depth) - 1;
    for (std::size_t i = 0; i < samples.count; ++i) {
        if (samples.values[i] > most) {
            add_problem(problems, ProblemCode::sample_value_invalid, &chunk, {samples.values[i], most});
            return;
        }
    }
}

void check_transparency(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                        ProblemList& problems)
{
    // An indexed image's tRNS holds alpha values, any byte.
    Samples samples;
    // When read_samples fails nothing is judged here.
    if (!is_indexed(facts) && read_samples(data, chunk.length, samples))
        check_samples(chunk, samples, facts, problems);
}

void check_background(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                      ProblemList& problems)
{
    if (is_indexed(facts)) {
        // The one byte is a palette index: with 16 entries, index 16 is the first one reported.
        if (data[0] >= facts.palette_entries)
            add_problem(problems, ProblemCode::background_index_invalid, &chunk,
                        {data[0], facts.palette_entries});
        return;
    }
    Samples samples;
    if (read_samples(data, chunk.length, samples))
        check_samples(chunk, samples, facts, problems);
}

void check_significant_bits(const WalkChunk& chunk, const std::uint8_t* data, const ImageFacts& facts,
                            ProblemList& problems)
{
    SignificantBits bits;
    if (!read_significant_bits(data, chunk.length, bits))
        return;
    // An indexed image's palette entries have 8 bits per sample.
    const std::uint32_t most = is_indexed(facts) ? 8 : facts.header.bit_depth;
    for (std::size_t i = 0; i < bits.count; ++i) {
        if (bits.bits[i] == 0 || bits.bits[i] > most) {
            add_problem(problems, ProblemCode::significant_bits_invalid, &chunk, {bits.bits[i], most});
            return;
        }
    }
}

void check_time(const WalkChunk& chunk, const TimeStamp& t, ProblemList& problems)
{
    // Any year; 60 for a leap second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60)
        add_problem(problems, ProblemCode::time_invalid, &chunk, {t.year, t.month, t.day, t.hour, t.minute, t.second});
}

// A positive ASCII floating-point number, as sCAL holds its width and
// height: digits with at most one point and an optional exponent, no sign
// but an optional '+', and some digit before the exponent that is not 0.
bool is_positive_ascii_number(const std::uint8_t* text, std::size_t length)
{
    // Traces: "+1.5e-3" passes; "0.0" fails (no digit other than 0); "." fails (no digit); "1e"
    // fails (an exponent with no digits); "1.2.3" stops at the second point and fails.
    std::size_t i = 0;
    if (i < length && text[i] == '+')
        ++i;
    std::size_t digits = 0;
    bool nonzero = false;
    bool point = false;
    for (; i < length; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
            nonzero = nonzero || text[i] != '0';
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Only the digits before the exponent count, so "0e5" fails.
    if (digits == 0 || !nonzero)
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
    // Any byte left unread, such as a trailing space, makes the number invalid.
    return i == length;
}

void check_scale(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held, ProblemList& problems)
{
    // Unit 1 (metre) or 2 (radian), then width and height, both positive.
    PixelScale scale;
    // A chunk longer than the held bytes gets only its unit byte judged: a 2000-byte sCAL with
    // 1024 held is never parsed.
    const bool whole = held == chunk.length;
    // held is checked first so that data[0] is read only when a byte is there.
    bool valid = held >= 1 && (data[0] == 1 || data[0] == 2);
    if (valid && whole)
        valid = read_pixel_scale(data, held, scale) && is_positive_ascii_number(scale.width, scale.width_length) &&
                is_positive_ascii_number(scale.height, scale.height_length);
    if (!valid)
        add_problem(problems, ProblemCode::scale_invalid, &chunk);
}

// The keyword that starts sPLT and pCAL: false, after reporting it, when the
// held bytes hold no zero byte to end it.
bool check_leading_name(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held, LeadingName& name,
                        ProblemList& problems)
{
    // On failure the callers stop, since no field after the keyword can be located.
    if (!read_leading_name(data, held, name)) {
        add_problem(problems, ProblemCode::text_fields_incomplete, &chunk);
        return false;
    }
    std::uint8_t bad_byte = 0;
    // check_keyword fills bad_byte, which the report shows alongside the keyword's length.
    report_keyword_problem(check_keyword(name.name, name.length, &bad_byte), name.length, bad_byte, chunk,
                           problems);
    return true;
}

void check_suggested_palette(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                             ImageFacts& facts, ProblemList& problems)
{
    SuggestedPalette palette;
    if (!check_leading_name(chunk, data, held, palette.name, problems))
        return;
    read_suggested_palette(data, held, chunk.length, palette);
    // "Each shall have a different palette name": compared byte for byte.
    const std::string name(reinterpret_cast<const char*>(palette.name.name), palette.name.length);
    bool repeated = false;
    // A linear search over at most kMostPaletteNames names; the report names the chunk that used
    // the name first.
    for (const auto& [earlier, index] : facts.palette_names)
        if (earlier == name) {
            add_problem(problems, ProblemCode::suggested_palette_name_repeated, &chunk, {index});
            repeated = true;
            break;
        }
    // A repeated name is not stored twice, and once the cap is reached a later name is not
    // remembered, so a repeat of it goes unreported.
    if (!repeated && facts.palette_names.size() < kMostPaletteNames)
        facts.palette_names.emplace_back(name, chunk.index);
    if (!palette.has_depth) {
        // A missing depth is reported as depth 0.
        add_problem(problems, ProblemCode::suggested_palette_depth_invalid, &chunk, {0});
        return;
    }
    if (palette.depth != 8 && palette.depth != 16) {
        add_problem(problems, ProblemCode::suggested_palette_depth_invalid, &chunk, {palette.depth});
        return;
    }
    // Each entry: four samples of the depth and a two-byte frequency.
    const std::uint64_t entry_size = palette.depth == 8 ? 6 : 10;
    if (palette.entry_bytes % entry_size != 0)
        add_problem(problems, ProblemCode::suggested_palette_length_invalid, &chunk,
                    {palette.entry_bytes, entry_size});
}

void check_calibration(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held, bool zero_past_held,
                       ProblemList& problems)
{
    Calibration calibration;
    if (!check_leading_name(chunk, data, held, calibration.name, problems))
        return;
    read_calibration(data, held, calibration);
    // After X0, X1, the equation type and the parameter count, the unit name
    // ends with a zero byte, which may lie past the held bytes; each
    // equation type takes a fixed number of parameters.
    const std::size_t unit = calibration.name.length + 1 + 10;
    // held > unit gives memchr at least one byte to search; zero_past_held accepts a unit name
    // whose zero byte lies beyond the held bytes.
    const bool unit_ends = calibration.has_fields && held > unit &&
                           (std::memchr(data + unit, 0, held - unit) != nullptr || zero_past_held);
    // A wanted count of 0, from missing fields or an equation type that calibration_parameters
    // does not know, always fails.
    const std::uint8_t wanted = calibration.has_fields ? calibration_parameters(calibration.equation) : 0;
    if (!unit_ends || wanted == 0 || calibration.parameters != wanted)
        add_problem(problems, ProblemCode::calibration_invalid, &chunk);
}

}  // namespace

bool has_held_contents(const std::uint8_t type[4])
{
    // The only types check_chunk_contents judges; any other type gives false.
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
    // A negative fixed_length means the table gives no fixed length.
    if (known.fixed_length >= 0) {
        const auto fixed = static_cast<std::uint32_t>(known.fixed_length);
        if (chunk.length != fixed) {
            // The fixed length is reported as both the least and the most allowed.
            add_problem(problems, ProblemCode::length_invalid, &chunk, {chunk.length, fixed, fixed});
            return false;
        }
        return true;
    }
    // Chunks with no fixed length and no header-dependent length pass here.
    if (!length_depends_on_header(chunk.type))
        return true;
    // Without a fully valid IHDR these lengths cannot be judged: false with no report, so the
    // contents go unchecked.
    if (!facts.have_header)
        return false;
    const bool indexed = facts.header.colour_type == kIndexed;
    // hIST needs a PLTE in any image, tRNS only in an indexed one.
    const bool needs_palette = same_type(chunk.type, "hIST") || (same_type(chunk.type, "tRNS") && indexed);
    if (!facts.plte_seen && needs_palette) {
        // In an indexed image the missing or late PLTE is what is wrong, and
        // is reported as such.
        if (!indexed)
            add_problem(problems, ProblemCode::chunk_needs_plte, &chunk);
        return false;
    }
    // A bKGD before an indexed image's PLTE, which is missing or late: its
    // index has nothing to be judged against. sBIT stands before PLTE.
    if (!facts.plte_seen && indexed && same_type(chunk.type, "bKGD"))
        return false;
    // dependent_length gives both whether the chunk is allowed at all for this colour type and its
    // length range.
    const LengthRange range = dependent_length(chunk.type, facts.header, facts.palette_entries);
    if (!range.allowed) {
        // A palette-bound chunk that is not allowed is reported as needing a PLTE; any other as
        // wrong for the colour type.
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

// Fixed-size chunks are read against their full length; eXIf, sCAL, sPLT and pCAL only against the
// held bytes.
void check_chunk_contents(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                          bool zero_past_held, ImageFacts& facts, ProblemList& problems)
{
    const std::uint8_t* type = chunk.type;
    const std::uint32_t length = chunk.length;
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
        std::uint8_t intent = 0;
        if (read_rendering_intent(data, length, intent) && intent > 3)
            add_problem(problems, ProblemCode::rendering_intent_invalid, &chunk, {intent});
    } else if (same_type(type, "gAMA")) {
        std::uint32_t gamma = 0;
        if (read_gamma(data, length, gamma)) {
            // Gamma 0 would divide by zero; decoders ignore the chunk.
            if (gamma == 0)
                add_problem(problems, ProblemCode::gamma_zero, &chunk);
            // A zero gamma is both reported and then still checked against the integer limit,
            // which it passes.
            check_png_integers(chunk, &gamma, 1, problems);
        }
    } else if (same_type(type, "cHRM")) {
        Chromaticities chromaticities;
        // The eight values are the white point and the three primaries, each an x and y.
        if (read_chromaticities(data, length, chromaticities))
            check_png_integers(chunk, chromaticities.values, 8, problems);
    } else if (same_type(type, "pHYs")) {
        PhysicalSize size;
        if (read_physical_size(data, length, size)) {
            // Copied into an array so that both values go through the one integer check.
            const std::uint32_t values[2] = {size.x, size.y};
            check_png_integers(chunk, values, 2, problems);
            // Units 0 and 1 are allowed; any higher unit is reported.
            if (size.unit > 1)
                add_problem(problems, ProblemCode::pixel_unit_invalid, &chunk, {size.unit});
        }
    } else if (same_type(type, "tIME")) {
        TimeStamp time;
        if (read_time_stamp(data, length, time))
            check_time(chunk, time, problems);
    } else if (same_type(type, "cICP")) {
        // PNG is RGB: matrix coefficients 0 (identity); the range flag is 0 or 1.
        CodePoints points;
        if (read_code_points(data, length, points)) {
            if (points.matrix != 0)
                add_problem(problems, ProblemCode::cicp_matrix_invalid, &chunk, {points.matrix});
            if (points.full_range > 1)
                add_problem(problems, ProblemCode::cicp_range_invalid, &chunk, {points.full_range});
        }
    } else if (same_type(type, "eXIf")) {
        // Only the byte-order signature at the start of the held bytes is judged.
        if (read_exif_order(data, held) == ExifOrder::none)
            add_problem(problems, ProblemCode::exif_signature_invalid, &chunk);
    } else if (same_type(type, "oFFs")) {
        ImageOffset offset;
        // Units 0 and 1 are allowed; any higher unit is reported.
        if (read_image_offset(data, length, offset) && offset.unit > 1)
            add_problem(problems, ProblemCode::offset_unit_invalid, &chunk, {offset.unit});
    } else if (same_type(type, "sTER")) {
        std::uint8_t mode = 0;
        // Modes 0 and 1 are allowed; any higher mode is reported.
        if (read_stereo_mode(data, length, mode) && mode > 1)
            add_problem(problems, ProblemCode::stereo_mode_invalid, &chunk, {mode});
    } else if (same_type(type, "sCAL")) {
        check_scale(chunk, data, held, problems);
    } else if (same_type(type, "sPLT")) {
        check_suggested_palette(chunk, data, held, facts, problems);
    } else if (same_type(type, "pCAL")) {
        check_calibration(chunk, data, held, zero_past_held, problems);
    }
    // hIST, mDCV and cLLI: their lengths are all their rules.
}
