/*
 * Answers questions about a chunk type, either from its four bytes alone or from one fixed table
 * of known types. The property tests each read bit 5 of a single byte and ignore whether that byte
 * is a letter. The table is searched by a linear scan that compares four bytes. seals_file,
 * kept_by_strip and is_animation_chunk each return one column of the row found, and false when the
 * table has no row for the type. No type appears twice in the table, so the order of its rows
 * never changes an answer.
 */
#include "png/chunk_rules.h"

#include <cstring>

namespace {

// 0x20 is the only difference between an ASCII capital and its lowercase letter ('A' is 0x41, 'a'
// is 0x61).
constexpr std::uint8_t kPropertyBit = 0x20;

// Only the 52 plain ASCII letters pass: digits, '@', '[' and every byte of 0x80 or more fail.
bool is_ascii_letter(std::uint8_t byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

}  // namespace

// A type with non-letter bytes still gets an answer from these four tests; has_letter_bytes is the
// check that rejects such a type.
bool is_ancillary(const std::uint8_t type[4])
{
    return (type[0] & kPropertyBit) != 0;
}

bool is_private(const std::uint8_t type[4])
{
    return (type[1] & kPropertyBit) != 0;
}

bool has_reserved_bit(const std::uint8_t type[4])
{
    return (type[2] & kPropertyBit) != 0;
}

bool is_safe_to_copy(const std::uint8_t type[4])
{
    return (type[3] & kPropertyBit) != 0;
}

bool has_letter_bytes(const std::uint8_t type[4])
{
    return is_ascii_letter(type[0]) && is_ascii_letter(type[1]) && is_ascii_letter(type[2]) &&
           is_ascii_letter(type[3]);
}

// Reads exactly four bytes of b, so a four-letter literal works and its terminator is never
// compared. The comparison is byte for byte, so "iend" does not match "IEND", as the property bits
// require.
bool same_type(const std::uint8_t a[4], const char* b)
{
    return std::memcmp(a, b, 4) == 0;
}

// The same four bytes as the table's caBX row, without a terminator, so it can be passed wherever
// a four-byte type is expected.
const std::uint8_t kContentCredentialsType[4] = {'c', 'a', 'B', 'X'};

// Order and counts from the Third Edition's chunk ordering rules (Table 7),
// APNG included; the extensions' from the PNG extensions register; caBX from
// C2PA's content credentials (one chunk, before the image data).
//  type    critical repeat place                      length display animation early seals
const KnownChunk kKnownChunks[] = {
    {"IHDR", true,  false, ChunkPlace::first,         13, false, false, false, false},
    {"PLTE", true,  false, ChunkPlace::before_idat,   -1, false, false, false, false},
    {"IDAT", true,  true,  ChunkPlace::image_data,    -1, false, false, false, false},
    {"IEND", true,  false, ChunkPlace::last,           0, false, false, false, false},
    // Colour space and how samples are to be read.
    {"cHRM", false, false, ChunkPlace::before_plte,   32, true,  false, false, false},
    {"gAMA", false, false, ChunkPlace::before_plte,    4, true,  false, false, false},
    {"iCCP", false, false, ChunkPlace::before_plte,   -1, true,  false, false, false},
    {"sBIT", false, false, ChunkPlace::before_plte,   -1, true,  false, false, false},
    {"sRGB", false, false, ChunkPlace::before_plte,    1, true,  false, false, false},
    {"cICP", false, false, ChunkPlace::before_plte,    4, true,  false, false, false},
    {"mDCV", false, false, ChunkPlace::before_plte,   24, true,  false, false, false},
    {"cLLI", false, false, ChunkPlace::before_plte,    8, true,  false, false, false},
    // Transparency, background and palette statistics.
    {"tRNS", false, false, ChunkPlace::after_plte,    -1, true,  false, false, false},
    {"bKGD", false, false, ChunkPlace::after_plte,    -1, true,  false, false, false},
    {"hIST", false, false, ChunkPlace::after_plte,    -1, false, false, false, false},
    // Physical size, suggested palettes, Exif, time, text.
    {"pHYs", false, false, ChunkPlace::before_idat,    9, true,  false, false, false},
    {"sPLT", false, true,  ChunkPlace::before_idat,   -1, false, false, false, false},
    {"eXIf", false, false, ChunkPlace::before_idat,   -1, false, false, false, false},
    {"tIME", false, false, ChunkPlace::anywhere,       7, false, false, false, false},
    {"tEXt", false, true,  ChunkPlace::anywhere,      -1, false, false, true, false},
    {"zTXt", false, true,  ChunkPlace::anywhere,      -1, false, false, true, false},
    {"iTXt", false, true,  ChunkPlace::anywhere,      -1, false, false, true, false},
    // Animation (APNG).
    {"acTL", false, false, ChunkPlace::before_idat,    8, true,  true, false, false},
    {"fcTL", false, true,  ChunkPlace::frame_control, 26, true,  true, false, false},
    {"fdAT", false, true,  ChunkPlace::after_idat,    -1, true,  true, false, false},
    // Registered extensions.
    {"oFFs", false, false, ChunkPlace::before_idat,    9, false, false, false, false},
    {"pCAL", false, false, ChunkPlace::before_idat,   -1, false, false, false, false},
    {"sCAL", false, false, ChunkPlace::before_idat,   -1, true,  false, false, false},
    {"sTER", false, false, ChunkPlace::before_idat,    1, true,  false, false, false},
    {"gIFg", false, true,  ChunkPlace::anywhere,       4, false, false, false, false},
    {"gIFx", false, true,  ChunkPlace::anywhere,      -1, false, false, false, false},
    {"gIFt", false, true,  ChunkPlace::anywhere,      -1, false, false, false, false},
    {"fRAc", false, true,  ChunkPlace::anywhere,      -1, false, false, false, false},
    {"dSIG", false, true,  ChunkPlace::anywhere,      -1, false, false, false, false},
    // Content credentials (C2PA).
    {"caBX", false, false, ChunkPlace::before_idat,   -1, false, false, false, true},
};

// Derived from the array's size, so adding a row needs no other change.
const std::size_t kKnownChunkCount = sizeof kKnownChunks / sizeof kKnownChunks[0];

// Returns a pointer into the static table, valid for the whole run; null for a type with no row,
// including a case-changed spelling of a known type.
const KnownChunk* find_known_chunk(const std::uint8_t type[4])
{
    for (const KnownChunk& known : kKnownChunks)
        if (same_type(type, known.type))
            return &known;
    return nullptr;
}

// Only the caBX row has seals set, so this is true for that type alone.
bool seals_file(const std::uint8_t type[4])
{
    const KnownChunk* known = find_known_chunk(type);
    return known != nullptr && known->seals;
}

// Critical status comes from the bit before any lookup, so an unknown critical type is kept. An
// unknown ancillary type has no row and is dropped. For example, gAMA is kept and tEXt is dropped.
bool kept_by_strip(const std::uint8_t type[4])
{
    if (is_critical(type))
        return true;
    const KnownChunk* known = find_known_chunk(type);
    return known != nullptr && known->shapes_display;
}

// Only the acTL, fcTL and fdAT rows have the animation column set.
bool is_animation_chunk(const std::uint8_t type[4])
{
    const KnownChunk* known = find_known_chunk(type);
    return known != nullptr && known->animation;
}
