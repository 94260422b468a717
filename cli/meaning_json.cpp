/*
 * Appends what a known chunk says to a JSON line as a "value" object. append_json_meaning writes
 * the ',"value":' key itself, then picks the members by the meaning's kind and closes the object
 * with "}". Each member goes through a Members cursor that puts "{" before the first member and
 * "," before each later one. Numbers are written as decimal text, scaled values as the text of
 * fixed_point_text, and strings through append_json_string. A kind of none writes nothing, not
 * even the key.
 */
#include "cli/meaning_json.h"

#include "cli/json.h"

#include <string>

namespace {

// Members go out as "name":value; the first opens the object.
struct Members {
    // The buffer the whole object is appended to.
    OutBuffer& out;
    // True until a member is written; it chooses between opening the object and separating
    // members.
    bool first;
};

// raw_value goes out unquoted, so it must already be JSON: a number, true or false, an array text,
// or nothing when the caller appends a string next. For example, "width" with "640" and then
// "height" with "480" give {"width":640,"height":480.
void member(Members& m, const char* name, const std::string& raw_value)
{
    append(m.out, m.first ? "{\"" : ",\"");
    m.first = false;
    append(m.out, name);
    append(m.out, "\":");
    append(m.out, raw_value);
}

// Every unsigned field goes through this overload: it is widened to uint64_t and written in
// decimal.
void member(Members& m, const char* name, std::uint64_t value)
{
    member(m, name, std::to_string(value));
}

void string_member(Members& m, const char* name, const std::string& utf8)
{
    // Writes "NAME": with an empty raw value, so the escaped, quoted string appended next becomes
    // the value.
    member(m, name, std::string());
    append_json_string(m.out, utf8.data(), utf8.size());
}

void samples_members(Members& m, const Samples& samples)
{
    // A single sample is grey. Any other count is read as at least three values, in the order red,
    // green, blue.
    if (samples.count == 1) {
        member(m, "grey", samples.values[0]);
        return;
    }
    member(m, "red", samples.values[0]);
    member(m, "green", samples.values[1]);
    member(m, "blue", samples.values[2]);
}

// A coordinate pair "NAME_x", "NAME_y" stored times 100000.
void point_members(Members& m, const std::string& name, std::uint32_t x, std::uint32_t y)
{
    // The names are built from the prefix, so "white" gives "white_x" and "white_y". A stored
    // 31270 is given to fixed_point_text with 5 as its second argument, for the times-100000 value
    // 0.31270.
    member(m, (name + "_x").c_str(), fixed_point_text(x, 5));
    member(m, (name + "_y").c_str(), fixed_point_text(y, 5));
}

}  // namespace

void append_json_meaning(OutBuffer& out, const ChunkMeaning& v)
{
    if (v.kind == MeaningKind::none)
        return;
    // Members starts with first set, so the first member writes the "{" that the final append
    // closes.
    append(out, ",\"value\":");
    Members m = {out, true};
    switch (v.kind) {
    // Already returned above; the case is here so that every kind is named in the switch.
    case MeaningKind::none:
        break;
    case MeaningKind::header:
        member(m, "width", v.header.width);
        member(m, "height", v.header.height);
        member(m, "bit_depth", v.header.bit_depth);
        member(m, "colour_type", v.header.colour_type);
        member(m, "interlace", v.header.interlace);
        break;
    // Only the number of entries is given for these kinds, not the entries.
    case MeaningKind::palette:
    case MeaningKind::histogram:
        member(m, "entries", v.count);
        break;
    case MeaningKind::transparency:
        // With a palette, only the count of alpha values is given. Otherwise the single
        // transparent colour is given as grey or red, green, blue.
        if (v.indexed)
            member(m, "alpha_values", v.count);
        else
            samples_members(m, v.samples);
        break;
    case MeaningKind::background:
        if (v.indexed)
            member(m, "index", v.samples.values[0]);
        else
            samples_members(m, v.samples);
        break;
    case MeaningKind::significant_bits: {
        // Builds the array text itself and passes it raw. A count of 3 with bits 8, 5, 8 gives
        // "[8,5,8]", and a count of 0 gives "[]".
        std::string bits = "[";
        for (std::uint8_t i = 0; i < v.significant.count; ++i)
            bits += (i == 0 ? "" : ",") + std::to_string(v.significant.bits[i]);
        member(m, "bits", bits + "]");
        break;
    }
    case MeaningKind::gamma:
        member(m, "gamma", fixed_point_text(v.gamma, 5));
        break;
    case MeaningKind::chromaticities: {
        const std::uint32_t* c = v.chromaticities.values;
        point_members(m, "white", c[0], c[1]);
        point_members(m, "red", c[2], c[3]);
        point_members(m, "green", c[4], c[5]);
        point_members(m, "blue", c[6], c[7]);
        break;
    }
    case MeaningKind::rendering_intent:
        member(m, "intent", v.intent);
        string_member(m, "name", rendering_intent_name(v.intent));
        break;
    case MeaningKind::code_points:
        member(m, "primaries", v.code_points.primaries);
        member(m, "transfer", v.code_points.transfer);
        member(m, "matrix", v.code_points.matrix);
        // A nonzero flag becomes the bare JSON literal true, anything else false.
        member(m, "full_range", v.code_points.full_range != 0 ? "true" : "false");
        break;
    case MeaningKind::mastering_display: {
        // Stored times 50000: twice that is times 100000.
        const std::uint16_t* p = v.mastering.primaries;
        // The uint16_t values are promoted to unsigned before doubling, so 65535 gives 131070
        // without wrapping. A stored 15635 becomes 31270 and is shown as 0.31270.
        point_members(m, "red", p[0] * 2u, p[1] * 2u);
        point_members(m, "green", p[2] * 2u, p[3] * 2u);
        point_members(m, "blue", p[4] * 2u, p[5] * 2u);
        point_members(m, "white", v.mastering.white[0] * 2u, v.mastering.white[1] * 2u);
        // The luminances use 4 as fixed_point_text's second argument, not 5.
        member(m, "max_luminance", fixed_point_text(v.mastering.max_luminance, 4));
        member(m, "min_luminance", fixed_point_text(v.mastering.min_luminance, 4));
        break;
    }
    case MeaningKind::light_levels:
        member(m, "max_content", fixed_point_text(v.light.max_content, 4));
        member(m, "max_frame_average", fixed_point_text(v.light.max_frame_average, 4));
        break;
    case MeaningKind::physical_size:
        member(m, "x", v.physical.x);
        member(m, "y", v.physical.y);
        member(m, "unit", v.physical.unit);
        // Unit 1 is per metre in PNG's pHYs chunk, so only then are dots-per-inch members added.
        if (v.physical.unit == 1) {
            member(m, "dpi_x", dots_per_inch_text(v.physical.x));
            member(m, "dpi_y", dots_per_inch_text(v.physical.y));
        }
        break;
    case MeaningKind::time_stamp:
        string_member(m, "time", time_stamp_text(v.time));
        break;
    case MeaningKind::image_offset:
        // The offsets are converted by std::to_string of their own type rather than widened to
        // uint64_t, so a signed value keeps its sign.
        member(m, "x", std::to_string(v.offset.x));
        member(m, "y", std::to_string(v.offset.y));
        member(m, "unit", v.offset.unit);
        break;
    case MeaningKind::stereo:
        member(m, "mode", v.stereo);
        break;
    case MeaningKind::animation_control:
        member(m, "frames", v.animation.frames);
        member(m, "plays", v.animation.plays);
        break;
    case MeaningKind::frame_control:
        member(m, "sequence", v.frame.sequence);
        member(m, "width", v.frame.width);
        member(m, "height", v.frame.height);
        member(m, "x", v.frame.x);
        member(m, "y", v.frame.y);
        member(m, "delay_numerator", v.frame.delay_numerator);
        member(m, "delay_denominator", v.frame.delay_denominator);
        member(m, "dispose", v.frame.dispose);
        member(m, "blend", v.frame.blend);
        break;
    case MeaningKind::frame_data:
        member(m, "sequence", v.sequence);
        break;
    case MeaningKind::exif:
        member(m, "size", v.count);
        // Any order other than big-endian is written as "little-endian".
        string_member(m, "byte_order", v.exif_order == ExifOrder::big_endian ? "big-endian" : "little-endian");
        break;
    case MeaningKind::text:
        string_member(m, "keyword", v.keyword);
        member(m, "compressed", v.compressed ? "true" : "false");
        // Empty language and translated keyword are left out rather than written as "".
        if (!v.language.empty())
            string_member(m, "language", v.language);
        if (!v.translated_keyword.empty())
            string_member(m, "translated_keyword", v.translated_keyword);
        break;
    case MeaningKind::icc_profile:
        string_member(m, "name", v.keyword);
        break;
    case MeaningKind::suggested_palette:
        string_member(m, "name", v.keyword);
        member(m, "depth", v.depth);
        member(m, "entries", v.count);
        break;
    }
    append(out, "}");
}
