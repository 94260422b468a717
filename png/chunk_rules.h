// The rules of chunk types, in one place: what the four letters of any type
// say by themselves, and what the PNG Third Edition (W3C Recommendation,
// 2025) with APNG and the registered extensions says of the known types.
// The listing, the validator, strip and the placement of new chunks all read
// these; nothing else spells them out again.
#pragma once

#include <cstddef>
#include <cstdint>

// The property bits: bit 5 (0x20) of each type byte, set for a lowercase
// letter. They are bits, not letters: "@abc" is critical ('@' has bit 5
// clear), whatever a decoder makes of the '@'.
bool is_ancillary(const std::uint8_t type[4]);      // byte 0; clear: critical
bool is_private(const std::uint8_t type[4]);        // byte 1; clear: public
bool has_reserved_bit(const std::uint8_t type[4]);  // byte 2; must be clear
bool is_safe_to_copy(const std::uint8_t type[4]);   // byte 3
inline bool is_critical(const std::uint8_t type[4])
{
    return !is_ancillary(type);
}

// True when all four bytes are ASCII letters, as every valid type's are.
bool has_letter_bytes(const std::uint8_t type[4]);

// True when the two types are the same four bytes.
bool same_type(const std::uint8_t a[4], const char* b);

// Where a known chunk may stand among the others.
enum class ChunkPlace : std::uint8_t {
    first,          // IHDR: the first chunk
    last,           // IEND: the last chunk
    image_data,     // IDAT: one run of consecutive chunks
    before_plte,    // before PLTE and before the first IDAT
    after_plte,     // after PLTE when there is one, and before the first IDAT
    before_idat,    // before the first IDAT
    after_idat,     // after the first IDAT (fdAT)
    frame_control,  // fcTL: one may stand before the first IDAT, the others after it
    anywhere,       // between IHDR and IEND
};

struct KnownChunk {
    char type[5];
    bool critical;
    bool repeatable;          // false: at most one in a file (IHDR and IEND exactly one)
    ChunkPlace place;
    std::int32_t fixed_length;  // the only length allowed, or -1 where there is none
    bool shapes_display;      // changes how the image looks or plays: strip keeps it
    bool animation;           // part of an APNG's animation: never removed without --force
    bool early;               // readers that stop at the image data look for it before
                              // IDAT, wherever the standard allows it: a new one goes there
    bool seals;               // signs the file's bytes (content credentials): any other
                              // change to the file breaks it
};

// The known types, critical ones first. Unknown types are not in it.
extern const KnownChunk kKnownChunks[];
extern const std::size_t kKnownChunkCount;

// The table's row for `type`, or null for a type it does not know.
const KnownChunk* find_known_chunk(const std::uint8_t type[4]);

// The C2PA content credentials chunk, the one that seals a file.
extern const std::uint8_t kContentCredentialsType[4];

// True for a type whose chunk signs the file's bytes, so that any edit that
// keeps it breaks its signature (the table's `seals`).
bool seals_file(const std::uint8_t type[4]);

// What strip keeps of a file by default: critical chunks (known or not) and
// the ancillary chunks that change how the image looks or plays.
bool kept_by_strip(const std::uint8_t type[4]);

// Part of an APNG's animation (acTL, fcTL, fdAT).
bool is_animation_chunk(const std::uint8_t type[4]);
