// What a known chunk says, decoded for a person: IHDR's fields, the
// resolution of pHYs, the gamma of gAMA, a text chunk's keyword, and so on.
// One reader for every front end: list -v and list --json on the command
// line, the chunk details of the web page. Bytes in memory only.
//
// The caller hands over the first bytes of the data field, at most
// kMeaningBytes of them (all of them when the chunk is shorter), and the
// field's whole length. What each kind needs of them:
//   IHDR 13, gAMA 4, sRGB 1, cICP 4, cHRM 32, mDCV 24, cLLI 8, pHYs 9,
//   tIME 7, oFFs 9, sTER 1, acTL 8, fcTL 26, fdAT 4, sBIT up to 4,
//   bKGD and tRNS (not indexed) up to 6: the whole field, which is that long;
//   PLTE, hIST and an indexed image's tRNS: only their length;
//   eXIf: its first 4 bytes (the TIFF header) and its length;
//   tEXt, zTXt, iCCP, sPLT: their keyword, at most 80 bytes;
//   iTXt: its keyword, language tag and translated keyword, which may run
//   up to kMeaningBytes (past that, the keyword alone).
// A chunk whose data breaks the rules of its kind, or whose meaning depends
// on an IHDR the file does not have in front of it, means nothing here
// (MeaningKind::none): what is wrong with it is check's to say.
#pragma once

#include "png/chunk_fields.h"
#include "png/image_header.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kMeaningBytes = 1024;

enum class MeaningKind : std::uint8_t {
    none,
    header,             // IHDR: header
    palette,            // PLTE: count (entries)
    transparency,       // tRNS: indexed and count (alpha values), or samples
    background,         // bKGD: indexed and samples.values[0] (the index), or samples
    significant_bits,   // sBIT: significant
    gamma,              // gAMA: gamma
    chromaticities,     // cHRM: chromaticities
    rendering_intent,   // sRGB: intent
    code_points,        // cICP: code_points
    mastering_display,  // mDCV: mastering
    light_levels,       // cLLI: light
    physical_size,      // pHYs: physical
    time_stamp,         // tIME: time
    image_offset,       // oFFs: offset
    stereo,             // sTER: stereo
    animation_control,  // acTL: animation
    frame_control,      // fcTL: frame
    frame_data,         // fdAT: sequence
    exif,               // eXIf: count (bytes), exif_order
    histogram,          // hIST: count (entries)
    text,               // tEXt, zTXt, iTXt: keyword, compressed, language, translated_keyword
    icc_profile,        // iCCP: keyword (the profile's name)
    suggested_palette,  // sPLT: keyword (its name), depth, count (entries)
};

// What a chunk's meaning depends on from the chunks in front of it.
struct MeaningContext {
    bool have_header = false;  // a valid IHDR came first
    ImageHeader header{};
    std::uint32_t palette_entries = 0;  // 0 without a PLTE
};

struct ChunkMeaning {
    MeaningKind kind = MeaningKind::none;
    ImageHeader header{};
    std::uint64_t count = 0;
    bool indexed = false;
    Samples samples{};
    SignificantBits significant{};
    std::uint32_t gamma = 0;  // times 100000
    Chromaticities chromaticities{};
    std::uint8_t intent = 0;
    CodePoints code_points{};
    MasteringDisplay mastering{};
    LightLevels light{};
    PhysicalSize physical{};
    TimeStamp time{};
    ImageOffset offset{};
    std::uint8_t stereo = 0;
    AnimationControl animation{};
    FrameControl frame{};
    std::uint32_t sequence = 0;
    ExifOrder exif_order = ExifOrder::none;
    std::string keyword;             // UTF-8 (Latin-1 in the file)
    bool compressed = false;         // zTXt, and an iTXt with its flag set
    std::uint8_t depth = 0;          // sPLT: 8 or 16
    std::string language;            // iTXt: its language tag, as stored (ASCII)
    std::string translated_keyword;  // iTXt: UTF-8
};

// True for the types read_chunk_meaning may decode: the others need no bytes.
bool chunk_has_meaning(const std::uint8_t type[4]);

// Decodes the chunk of `type` whose data field has `length` bytes, the first
// `held` of them at `data` (held is min(length, kMeaningBytes)). Updates
// `context` from IHDR and PLTE, so a caller walking a file passes the same
// context to every chunk in order.
ChunkMeaning read_chunk_meaning(const std::uint8_t type[4], const std::uint8_t* data, std::size_t held,
                                std::uint64_t length, MeaningContext& context);

// The meaning as one short line, the same in every language: "300 x 300 dpi",
// "gamma 0.45455", "640 x 480, 8-bit RGBA". UTF-8; empty for none.
std::string meaning_text(const ChunkMeaning& meaning);

// A stored number with `decimals` implied decimal places, written exactly
// and without trailing zeros: 45455 with 5 is "0.45455", 100000 with 5 "1".
std::string fixed_point_text(std::uint64_t value, unsigned decimals);

// pHYs in pixels per metre as dots per inch, exactly (times 0.0254): "299.9994".
std::string dots_per_inch_text(std::uint32_t per_metre);

// "2026-12-14T19:40:00Z".
std::string time_stamp_text(const TimeStamp& time);

// The names of the rendering intents (0 to 3) and the colour types, for
// both the text and a front end's own output; "" for an unknown one.
const char* rendering_intent_name(std::uint8_t intent);
const char* colour_type_name(std::uint8_t colour_type);
