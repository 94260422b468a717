/*
 * Turns one chunk's data into a ChunkMeaning that holds only values PNG allows, and renders that
 * meaning as a short line of text. read_chunk_meaning runs the shape readers and then the value
 * rules; any failure yields a default-constructed ChunkMeaning. A MeaningContext carries what
 * earlier chunks established: a valid IHDR stores the header and PLTE the palette size. tRNS,
 * bKGD, sBIT and hIST only get a meaning after those, so chunks go through in file order with one
 * context. Callers may hand over only the first held bytes of a field; fixed-size kinds then fail.
 */
#include "png/chunk_meaning.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/text_chunk.h"

#include <cstdio>
#include <cstring>

namespace {

// IHDR's own rules: both sides from 1 to 2^31 - 1, a known colour type with a depth it allows,
// compression and filter method 0, and interlace 0 or 1.
bool header_valid(const ImageHeader& h)
{
    return h.width != 0 && h.width <= kMaxPngInteger && h.height != 0 && h.height <= kMaxPngInteger &&
           colour_type_known(h.colour_type) && bit_depth_allowed(h.colour_type, h.bit_depth) &&
           h.compression == 0 && h.filter == 0 && h.interlace <= 1;
}

// The largest sample a grey or truecolour image of this depth holds.
std::uint32_t largest_sample(const ImageHeader& h)
{
    // Depth 16 gives 0xFFFF; below that, 2^depth - 1, so depth 8 gives 255 and depth 1 gives 1.
    return h.bit_depth >= 16 ? 0xFFFFu : (1u << h.bit_depth) - 1;
}

bool samples_fit(const Samples& samples, const ImageHeader& h)
{
    // Example: for an 8-bit grey image, a sample of 256 is above 255 and fails.
    for (std::uint8_t i = 0; i < samples.count; ++i)
        if (samples.values[i] > largest_sample(h))
            return false;
    return true;
}

// tRNS and bKGD: the shape follows the colour type. For an indexed image
// tRNS holds alpha values (one per entry, at most the palette's), bKGD an index.
bool read_dependent_samples(const std::uint8_t type[4], const std::uint8_t* data, std::size_t held,
                            std::uint64_t length, const MeaningContext& context, ChunkMeaning& m)
{
    // Both kinds take their shape from the colour type, so they have no meaning until a valid IHDR
    // is in the context.
    if (!context.have_header)
        return false;
    const ImageHeader& h = context.header;
    const bool background = same_type(type, "bKGD");
    if (h.colour_type == kIndexed) {
        // An indexed image needs its PLTE first, because the entry count bounds the index and the
        // number of alpha values.
        if (context.palette_entries == 0)
            return false;
        m.indexed = true;
        if (background) {
            // bKGD holds one palette index, which must name an existing entry: with 16 entries, 15
            // passes and 16 fails.
            if (length != 1 || held < 1 || data[0] >= context.palette_entries)
                return false;
            m.samples.values[0] = data[0];
            m.samples.count = 1;
            return true;
        }
        // tRNS gives one alpha byte per entry from the first, 1 to palette_entries of them. They
        // need not all be held, since only the count is kept.
        if (length == 0 || length > context.palette_entries)
            return false;
        m.count = length;
        return true;
    }
    const bool colour = h.colour_type == kTruecolour || h.colour_type == kTruecolourAlpha;
    if (!background && (h.colour_type == kGreyscaleAlpha || h.colour_type == kTruecolourAlpha))
        return false;  // these carry alpha in every pixel: no tRNS
    // Grey needs one two-byte sample and truecolour three. held must cover them all because the
    // values are read.
    if (length != (colour ? 6u : 2u) || held < length)
        return false;
    // held equals length here: read_chunk_meaning rejects held above length, and the line above
    // rejects it below.
    if (!read_samples(data, held, m.samples) || !samples_fit(m.samples, h))
        return false;
    return true;
}

bool read_significant(const std::uint8_t* data, std::size_t held, std::uint64_t length,
                      const MeaningContext& context, ChunkMeaning& m)
{
    // sBIT must be held whole, and it needs the header to know how many entries to expect.
    if (!context.have_header || held != length || !read_significant_bits(data, held, m.significant))
        return false;
    const ImageHeader& h = context.header;
    // Indexed images give bits for the palette's red, green and blue, each at most 8. Other types
    // give one entry per sample, as samples_per_pixel counts them, each at most the bit depth.
    const std::uint32_t wanted = h.colour_type == kIndexed ? 3 : samples_per_pixel(h.colour_type);
    const std::uint8_t most = h.colour_type == kIndexed ? 8 : h.bit_depth;
    if (m.significant.count != wanted)
        return false;
    for (std::uint8_t i = 0; i < m.significant.count; ++i)
        if (m.significant.bits[i] == 0 || m.significant.bits[i] > most)
            return false;
    return true;
}

bool time_valid(const TimeStamp& t)
{
    // The day is checked only against 31, not against the length of its month.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59 &&
           t.second <= 60;  // 60: a leap second
}

// The keyword in front of the first zero byte, held whole and valid.
bool read_keyword(const std::uint8_t* data, std::size_t held, ChunkMeaning& m)
{
    // The zero byte must come within kLongestKeyword + 1 bytes, so a longer keyword fails here
    // before check_keyword sees it. held may stop short of the whole field.
    const std::size_t scan = held < kLongestKeyword + 1 ? held : kLongestKeyword + 1;
    const void* zero = std::memchr(data, 0, scan);
    if (zero == nullptr)
        return false;
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data);
    if (check_keyword(data, length) != KeywordProblem::none)
        return false;
    // The keyword is kept as UTF-8 converted from its Latin-1 bytes, so it can be longer than it
    // is in the file.
    m.keyword = latin1_to_utf8(data, length);
    return true;
}

bool read_text(const std::uint8_t type[4], const std::uint8_t* data, std::size_t held, std::uint64_t length,
               ChunkMeaning& m)
{
    TextHeader header;
    const TextHeaderStatus status = parse_text_header(text_chunk_type(type), data, held, length, header);
    if (status == TextHeaderStatus::incomplete && held < length)
        return read_keyword(data, held, m);  // an iTXt whose fields run past what was handed over
    // With the whole field held, an incomplete header is a failure, and any keyword problem
    // rejects the chunk as well.
    if (status != TextHeaderStatus::ok || header.keyword_problem != KeywordProblem::none)
        return false;
    m.keyword = latin1_to_utf8(reinterpret_cast<const std::uint8_t*>(header.keyword.data()), header.keyword.size());
    m.compressed = header.compressed;
    // Tags of other shapes are read too; as Latin-1 they are valid text whatever they hold.
    m.language = latin1_to_utf8(reinterpret_cast<const std::uint8_t*>(header.language.data()), header.language.size());
    m.translated_keyword = header.translated_keyword;
    return true;
}

bool read_meaning(const std::uint8_t type[4], const std::uint8_t* data, std::size_t held, std::uint64_t length,
                  MeaningContext& context, ChunkMeaning& m)
{
    // Fixed-length kinds read their whole field from the bytes held.
    const bool whole = held == length;
    if (same_type(type, "IHDR")) {
        if (length != kImageHeaderLength || !whole)
            return false;
        m.header = read_image_header(data);
        if (!header_valid(m.header))
            return false;
        // The context changes only once the header has passed, so a bad IHDR leaves every later
        // dependent chunk without a meaning.
        context.have_header = true;
        context.header = m.header;
        m.kind = MeaningKind::header;
        return true;
    }
    if (same_type(type, "PLTE")) {
        // An indexed image's palette is bounded by its depth; any other image, or a PLTE seen
        // before a header, is bounded by 256. Example: 4-bit indexed allows 16 entries, so length
        // 48 passes, while 51 (17 entries) fails, as does any length that is not a multiple of 3.
        const std::uint64_t most = context.have_header && context.header.colour_type == kIndexed
                                       ? (std::uint64_t{1} << context.header.bit_depth)
                                       : 256;
        if (length == 0 || length % 3 != 0 || length / 3 > most)
            return false;
        // Kept for the tRNS, bKGD and hIST that follow; the count fits 32 bits because it is at
        // most 256.
        context.palette_entries = static_cast<std::uint32_t>(length / 3);
        m.count = length / 3;
        m.kind = MeaningKind::palette;
        return true;
    }
    if (same_type(type, "tRNS") || same_type(type, "bKGD")) {
        m.kind = same_type(type, "tRNS") ? MeaningKind::transparency : MeaningKind::background;
        return read_dependent_samples(type, data, held, length, context, m);
    }
    if (same_type(type, "sBIT")) {
        m.kind = MeaningKind::significant_bits;
        return read_significant(data, held, length, context, m);
    }
    if (same_type(type, "gAMA")) {
        m.kind = MeaningKind::gamma;
        // Gamma is stored times 100000, must be nonzero and must stay within PNG's unsigned
        // integer range.
        return whole && read_gamma(data, held, m.gamma) && m.gamma != 0 && m.gamma <= kMaxPngInteger;
    }
    if (same_type(type, "cHRM")) {
        m.kind = MeaningKind::chromaticities;
        if (!whole || !read_chromaticities(data, held, m.chromaticities))
            return false;
        // Every coordinate, like every PNG four-byte unsigned integer, stops at 2^31 - 1.
        for (std::uint32_t value : m.chromaticities.values)
            if (value > kMaxPngInteger)
                return false;
        return true;
    }
    if (same_type(type, "sRGB")) {
        m.kind = MeaningKind::rendering_intent;
        return whole && read_rendering_intent(data, held, m.intent) && m.intent <= 3;
    }
    if (same_type(type, "cICP")) {
        m.kind = MeaningKind::code_points;
        return whole && read_code_points(data, held, m.code_points) && m.code_points.matrix == 0 &&
               m.code_points.full_range <= 1;
    }
    if (same_type(type, "mDCV")) {
        m.kind = MeaningKind::mastering_display;
        // mDCV and cLLI get no value checks beyond their length.
        return whole && read_mastering_display(data, held, m.mastering);
    }
    if (same_type(type, "cLLI")) {
        m.kind = MeaningKind::light_levels;
        return whole && read_light_levels(data, held, m.light);
    }
    if (same_type(type, "pHYs")) {
        m.kind = MeaningKind::physical_size;
        return whole && read_physical_size(data, held, m.physical) && m.physical.unit <= 1 &&
               m.physical.x <= kMaxPngInteger && m.physical.y <= kMaxPngInteger;
    }
    if (same_type(type, "tIME")) {
        m.kind = MeaningKind::time_stamp;
        return whole && read_time_stamp(data, held, m.time) && time_valid(m.time);
    }
    if (same_type(type, "oFFs")) {
        m.kind = MeaningKind::image_offset;
        // INT32_MIN is the one int32_t whose magnitude is beyond kMaxPngInteger, so it is refused;
        // every other value passes.
        return whole && read_image_offset(data, held, m.offset) && m.offset.unit <= 1 &&
               m.offset.x != INT32_MIN && m.offset.y != INT32_MIN;
    }
    if (same_type(type, "sTER")) {
        m.kind = MeaningKind::stereo;
        return whole && read_stereo_mode(data, held, m.stereo) && m.stereo <= 1;
    }
    if (same_type(type, "acTL")) {
        m.kind = MeaningKind::animation_control;
        return whole && read_animation_control(data, held, m.animation) && m.animation.frames != 0 &&
               m.animation.frames <= kMaxPngInteger && m.animation.plays <= kMaxPngInteger;
    }
    if (same_type(type, "fcTL")) {
        m.kind = MeaningKind::frame_control;
        const FrameControl& f = m.frame;
        return whole && read_frame_control(data, held, m.frame) && f.width != 0 && f.height != 0 &&
               f.sequence <= kMaxPngInteger && f.width <= kMaxPngInteger && f.height <= kMaxPngInteger &&
               f.x <= kMaxPngInteger && f.y <= kMaxPngInteger && f.dispose <= 2 && f.blend <= 1;
    }
    if (same_type(type, "fdAT")) {
        m.kind = MeaningKind::frame_data;
        // Only the sequence number is read, so four held bytes are enough however long the frame
        // data is.
        if (length < 4 || held < 4)
            return false;
        m.sequence = load_be32(data);
        return m.sequence <= kMaxPngInteger;
    }
    if (same_type(type, "eXIf")) {
        m.kind = MeaningKind::exif;
        // The byte order comes from the held bytes, but the count shown is the field's full
        // length.
        m.exif_order = read_exif_order(data, held);
        m.count = length;
        return m.exif_order != ExifOrder::none;
    }
    if (same_type(type, "hIST")) {
        m.kind = MeaningKind::histogram;
        // Exactly one two-byte value per palette entry: 16 entries need length 32.
        if (context.palette_entries == 0 || length != std::uint64_t{context.palette_entries} * 2)
            return false;
        m.count = context.palette_entries;
        return true;
    }
    if (text_chunk_type(type) != TextChunkType::none) {
        m.kind = MeaningKind::text;
        return read_text(type, data, held, length, m);
    }
    if (same_type(type, "iCCP")) {
        m.kind = MeaningKind::icc_profile;
        return read_keyword(data, held, m);
    }
    if (same_type(type, "sPLT")) {
        m.kind = MeaningKind::suggested_palette;
        if (!read_keyword(data, held, m))
            return false;
        std::size_t name_length = 0;  // in the file's bytes, not the UTF-8 keyword's
        // The loop stops at the zero byte that read_keyword has already found inside held, so it
        // stays within the data.
        while (data[name_length] != 0)
            ++name_length;
        // The name, its zero byte and the depth byte must fit in length, and the depth byte must
        // also be among the held bytes.
        if (std::uint64_t{name_length} + 2 > length || name_length + 1 >= held)
            return false;
        m.depth = data[name_length + 1];
        // Entries are 6 bytes at depth 8 and 10 at depth 16; any other depth fails. Example: a
        // 4-byte name, depth 8 and length 66 leave 60 entry bytes, which is 10 entries.
        const std::uint64_t entry_size = m.depth == 8 ? 6 : m.depth == 16 ? 10 : 0;
        const std::uint64_t entry_bytes = length - name_length - 2;
        if (entry_size == 0 || entry_bytes % entry_size != 0)
            return false;
        m.count = entry_bytes / entry_size;
        return true;
    }
    // Any kind without a branch above has no meaning.
    return false;
}

void append_decimal(std::string& out, std::uint64_t value)
{
    out += std::to_string(value);
}

std::string samples_text(const Samples& samples)
{
    // One value is labelled grey and any other count rgb.
    std::string text = samples.count == 1 ? "grey" : "rgb";
    for (std::uint8_t i = 0; i < samples.count; ++i)
        text += " " + std::to_string(samples.values[i]);
    return text;
}

std::string pair_text(std::uint32_t x, std::uint32_t y, unsigned decimals)
{
    return fixed_point_text(x, decimals) + " " + fixed_point_text(y, decimals);
}

// dpi shown as people set it: the whole number when --dpi N stores exactly
// this many pixels per metre, else to two places.
std::string shown_dpi(std::uint32_t per_metre)
{
    // whole is per_metre * 0.0254 rounded, the dpi; turned back into pixels per metre, rounded, it
    // must give per_metre again. Example: 2835 gives 72, which turns back into 2835, so "72". 3000
    // gives 76, which turns back into 2992, so hundredths (3000 * 254 + 50) / 100 = 7620 shows as
    // "76.2".
    const std::uint64_t whole = (std::uint64_t{per_metre} * 254 + 5000) / 10000;
    if ((whole * 10000 + 127) / 254 == per_metre)
        return std::to_string(whole);
    const std::uint64_t hundredths = (std::uint64_t{per_metre} * 254 + 50) / 100;
    return fixed_point_text(hundredths, 2);
}

}  // namespace

bool chunk_has_meaning(const std::uint8_t type[4])
{
    // Each type listed here has a branch in read_meaning; a kind given a branch there but not
    // listed here still gets false from this function.
    static const char* const kTypes[] = {"IHDR", "PLTE", "tRNS", "bKGD", "sBIT", "gAMA", "cHRM", "sRGB",
                                         "cICP", "mDCV", "cLLI", "pHYs", "tIME", "oFFs", "sTER", "acTL",
                                         "fcTL", "fdAT", "eXIf", "hIST", "tEXt", "zTXt", "iTXt", "iCCP",
                                         "sPLT"};
    for (const char* known : kTypes)
        if (same_type(type, known))
            return true;
    return false;
}

ChunkMeaning read_chunk_meaning(const std::uint8_t type[4], const std::uint8_t* data, std::size_t held,
                                std::uint64_t length, MeaningContext& context)
{
    ChunkMeaning meaning;
    // held above length, or a field with bytes claimed but no pointer, gives a default meaning
    // without reading anything.
    if (held > length || (held == 0 && length != 0 && data == nullptr))
        return meaning;
    // A failed rule can leave fields half filled, so the whole meaning is reset. The context is
    // changed only by an IHDR or PLTE that passes.
    if (!read_meaning(type, data, held, length, context, meaning))
        meaning = ChunkMeaning{};
    return meaning;
}

std::string fixed_point_text(std::uint64_t value, unsigned decimals)
{
    // scale is 10^decimals. The fraction is left-padded to decimals digits and stripped of
    // trailing zeros. Example: 45455 with 5 decimals gives "0.45455", and 100000 gives "1".
    std::uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i)
        scale *= 10;
    std::string text = std::to_string(value / scale);
    std::string fraction = std::to_string(value % scale);
    fraction.insert(0, decimals - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text;
}

std::string dots_per_inch_text(std::uint32_t per_metre)
{
    // Pixels per metre times 0.0254 is dpi, so times 254 it is dpi times 10000, shown to 4 places.
    // Example: 2835 gives 720090, shown as "72.009".
    return fixed_point_text(std::uint64_t{per_metre} * 254, 4);
}

std::string time_stamp_text(const TimeStamp& t)
{
    char text[32];
    // The buffer fits the widest result: a 5-digit year, every other field at 3 digits and the
    // terminator.
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{t.year}, unsigned{t.month},
                  unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    return text;
}

const char* rendering_intent_name(std::uint8_t intent)
{
    static const char* const kNames[] = {"perceptual", "relative", "saturation", "absolute"};
    // Intents above 3 give an empty name.
    return intent < 4 ? kNames[intent] : "";
}

const char* colour_type_name(std::uint8_t colour_type)
{
    switch (colour_type) {
    case kGreyscale: return "grey";
    case kTruecolour: return "RGB";
    case kIndexed: return "indexed";
    case kGreyscaleAlpha: return "grey+alpha";
    case kTruecolourAlpha: return "RGBA";
    default: return "";
    }
}

std::string meaning_text(const ChunkMeaning& m)
{
    std::string t;
    switch (m.kind) {
    case MeaningKind::none:
        break;
    case MeaningKind::header:
        t = std::to_string(m.header.width) + " x " + std::to_string(m.header.height) + ", " +
            std::to_string(m.header.bit_depth) + "-bit " + colour_type_name(m.header.colour_type);
        if (m.header.interlace == 1)
            t += ", interlaced";
        break;
    case MeaningKind::palette:
    case MeaningKind::histogram:
        t = std::to_string(m.count) + (m.count == 1 ? " entry" : " entries");
        break;
    case MeaningKind::transparency:
        // Indexed tRNS keeps only its alpha count, not the values.
        t = m.indexed ? std::to_string(m.count) + (m.count == 1 ? " alpha value" : " alpha values")
                      : samples_text(m.samples);
        break;
    case MeaningKind::background:
        t = m.indexed ? "index " + std::to_string(m.samples.values[0]) : samples_text(m.samples);
        break;
    case MeaningKind::significant_bits:
        t = "bits";
        for (std::uint8_t i = 0; i < m.significant.count; ++i)
            t += " " + std::to_string(m.significant.bits[i]);
        break;
    case MeaningKind::gamma:
        // Stored times 100000, so 45455 shows as 0.45455.
        t = "gamma " + fixed_point_text(m.gamma, 5);
        break;
    case MeaningKind::chromaticities: {
        const std::uint32_t* v = m.chromaticities.values;
        t = "white " + pair_text(v[0], v[1], 5) + ", red " + pair_text(v[2], v[3], 5) + ", green " +
            pair_text(v[4], v[5], 5) + ", blue " + pair_text(v[6], v[7], 5);
        break;
    }
    case MeaningKind::rendering_intent:
        t = rendering_intent_name(m.intent);
        break;
    case MeaningKind::code_points:
        t = "primaries " + std::to_string(m.code_points.primaries) + ", transfer " +
            std::to_string(m.code_points.transfer) + ", matrix " + std::to_string(m.code_points.matrix) +
            (m.code_points.full_range != 0 ? ", full range" : ", narrow range");
        break;
    case MeaningKind::mastering_display:
        // The white point is stored times 50000: twice the value times 100000.
        t = "white " + pair_text(m.mastering.white[0] * 2u, m.mastering.white[1] * 2u, 5) + ", " +
            fixed_point_text(m.mastering.min_luminance, 4) + " to " + fixed_point_text(m.mastering.max_luminance, 4) +
            " cd/m2";
        break;
    case MeaningKind::light_levels:
        t = "max " + fixed_point_text(m.light.max_content, 4) + " cd/m2, frame average " +
            fixed_point_text(m.light.max_frame_average, 4) + " cd/m2";
        break;
    case MeaningKind::physical_size:
        // Unit 1 means pixels per metre, shown as dpi; unit 0 gives only the ratio of x to y.
        if (m.physical.unit == 1)
            t = shown_dpi(m.physical.x) + " x " + shown_dpi(m.physical.y) + " dpi";
        else
            t = "aspect " + std::to_string(m.physical.x) + ":" + std::to_string(m.physical.y);
        break;
    case MeaningKind::time_stamp:
        t = time_stamp_text(m.time);
        break;
    case MeaningKind::image_offset:
        t = "offset " + std::to_string(m.offset.x) + ", " + std::to_string(m.offset.y) +
            (m.offset.unit == 1 ? " um" : " px");
        break;
    case MeaningKind::stereo:
        t = m.stereo == 0 ? "cross-fuse" : "diverging-fuse";
        break;
    case MeaningKind::animation_control:
        t = std::to_string(m.animation.frames) + (m.animation.frames == 1 ? " frame, " : " frames, ") +
            (m.animation.plays == 0 ? std::string("plays forever")
                                    : "plays " + std::to_string(m.animation.plays) +
                                          (m.animation.plays == 1 ? " time" : " times"));
        break;
    case MeaningKind::frame_control: {
        // The indexing relies on read_meaning having refused dispose above 2 and blend above 1.
        static const char* const kDispose[] = {"none", "background", "previous"};
        static const char* const kBlend[] = {"source", "over"};
        const FrameControl& f = m.frame;
        // A zero denominator is shown as 100, the hundredths of a second that APNG reads it as.
        t = "seq " + std::to_string(f.sequence) + ", " + std::to_string(f.width) + " x " + std::to_string(f.height) +
            " at " + std::to_string(f.x) + "," + std::to_string(f.y) + ", delay " +
            std::to_string(f.delay_numerator) + "/" +
            std::to_string(f.delay_denominator == 0 ? 100 : f.delay_denominator) + " s, dispose " +
            kDispose[f.dispose] + ", blend " + kBlend[f.blend];
        break;
    }
    case MeaningKind::frame_data:
        t = "seq " + std::to_string(m.sequence);
        break;
    case MeaningKind::exif:
        append_decimal(t, m.count);
        // A meaning never holds ExifOrder::none, because read_meaning rejects it, so every other
        // order here is little-endian.
        t += m.exif_order == ExifOrder::big_endian ? " bytes, big-endian" : " bytes, little-endian";
        break;
    case MeaningKind::text:
        t = m.keyword;
        if (!m.language.empty())
            t += " [" + m.language + "]";
        if (m.compressed)
            t += ", compressed";
        break;
    case MeaningKind::icc_profile:
        t = m.keyword;
        break;
    case MeaningKind::suggested_palette:
        t = m.keyword + ", " + std::to_string(m.depth) + "-bit, " + std::to_string(m.count) +
            (m.count == 1 ? " entry" : " entries");
        break;
    }
    return t;
}
