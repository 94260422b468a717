// Where a new chunk goes, and which rule a place would break: the order and
// counts of the known types (chunk_rules.h), the lengths they must have, and
// the bounds of the image (nothing before IHDR or after IEND).
#pragma once

#include "png/chunk_layout.h"
#include "png/image_header.h"

#include <cstdint>

enum class Where {
    automatic,     // where the standard allows the type, and readers look for it
    end,           // just before the first IEND (where the walk stopped when there is none)
    idat,          // just before the first IDAT
    before_chunk,  // just before chunk `number`
};

enum class PlaceVerdict {
    fits,
    // No place: nothing may lift these.
    before_ihdr,    // chunk 0 or before IHDR
    no_such_chunk,  // `number` past the last chunk
    after_iend,     // after the first IEND
    no_idat,        // `idat` in a file without IDAT
    // Places --force may still take.
    second_copy,    // the type may appear once, and the file has it
    wrong_length,   // not the length the type has (fixed, or from IHDR and PLTE)
    splits_idat,    // between two IDAT chunks
    breaks_order,   // before or after where the type must stand
};

// True for the verdicts --force lifts.
bool force_lifts(PlaceVerdict verdict);

struct Placement {
    std::uint64_t index;   // the new chunk goes just before chunk `index`...
    bool at_stop;          // ...or, when true, where the walk stopped (no IEND)
    std::uint64_t offset;  // the byte offset it goes at
};

// Finds the place of a new chunk of `type` with `length` data bytes in the
// file `layout` describes, whose layout counted the chunks of `type` (and
// noted the offset of chunk `number` for before_chunk). `header` is the
// file's IHDR, or null when it has none that could be read. The place is
// filled in for every verdict but the ones nothing may lift.
PlaceVerdict place_new_chunk(const ChunkLayout& layout, const std::uint8_t type[4],
                             std::uint32_t length, Where where, std::uint64_t number,
                             const ImageHeader* header, Placement& place);
