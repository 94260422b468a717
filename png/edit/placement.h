// Where a new chunk goes, and which rule a place would break: the order and
// counts of the known types (chunk_rules.h) and the bounds of the image
// (nothing before IHDR or after IEND). What the chunk holds is judged by the
// rules of its kind (png/check/chunk_check.h), its length among them.
#pragma once

#include "png/edit/chunk_layout.h"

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
    splits_idat,    // between two IDAT chunks
    breaks_order,   // before or after where the type must stand
};

struct Placement {
    std::uint64_t index;   // the new chunk goes just before chunk `index`...
    bool at_stop;          // ...or, when true, where the walk stopped (no IEND)
    std::uint64_t offset;  // the byte offset it goes at
};

// Finds the place of a new chunk of `type` in the file `layout` describes,
// whose layout counted the chunks of `type` (and noted the offset of chunk
// `number` for before_chunk). The place is filled in for every verdict but
// the ones nothing may lift.
PlaceVerdict place_new_chunk(const ChunkLayout& layout, const std::uint8_t type[4], Where where,
                             std::uint64_t number, Placement& place);
