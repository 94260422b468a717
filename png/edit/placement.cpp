/*
 * Chooses where a new chunk goes, as a chunk index and a byte offset, and judges whether that
 * place breaks the standard's rules for the chunk's type. place_new_chunk first picks a place from
 * the requested Where: automatic follows the type's known rule, while end and idat go before IEND
 * or the first IDAT. Requests outside the image's bounds return at once, without filling in the
 * place. Known types are then checked for a second copy, a split of the IDAT run and their order,
 * through keeps_order. Unknown types are checked only for splitting IDAT.
 */
#include "png/edit/placement.h"

#include "png/chunk_rules.h"

namespace {

// Just before the first IEND, or where the walk stopped when there is none:
// where pngchunk's insertion has always put a new chunk.
Placement at_end(const ChunkLayout& layout)
{
    if (layout.iend != kNoChunk)
        return Placement{layout.iend, false, layout.iend_offset};
    return Placement{layout.count, true, layout.stop};
}

Placement before_first_idat(const ChunkLayout& layout)
{
    return layout.first_idat != kNoChunk ? Placement{layout.first_idat, false, layout.first_idat_offset}
                                         : at_end(layout);
}

Placement automatic_place(const ChunkLayout& layout, const KnownChunk* known)
{
    if (known == nullptr)
        return at_end(layout);
    // With a PLTE present, a before_plte type goes just before it; without one it falls through to
    // before the first IDAT.
    if (known->place == ChunkPlace::before_plte && layout.plte != kNoChunk)
        return Placement{layout.plte, false, layout.plte_offset};
    if (known->place == ChunkPlace::before_plte || known->place == ChunkPlace::after_plte ||
        known->place == ChunkPlace::before_idat || known->early)
        return before_first_idat(layout);
    return at_end(layout);
}

// Whether a chunk of `known`'s type standing just before chunk `p` keeps the
// order of the standard.
bool keeps_order(const ChunkLayout& layout, const KnownChunk& known, std::uint64_t p)
{
    const bool has_plte = layout.plte != kNoChunk;
    const bool has_idat = layout.first_idat != kNoChunk;
    switch (known.place) {
    case ChunkPlace::first:
        return p == 0;
    case ChunkPlace::last:
        return layout.iend == kNoChunk;
    case ChunkPlace::image_data:
        // Any place from the first IDAT to just past the last is allowed: with IDATs at 3 to 5,
        // places 3 through 6 keep order.
        return !has_idat || (p >= layout.first_idat && p <= layout.last_idat + 1);
    case ChunkPlace::before_plte:
        return (!has_plte || p <= layout.plte) && (!has_idat || p <= layout.first_idat);
    case ChunkPlace::after_plte:
        return (!has_plte || p > layout.plte) && (!has_idat || p <= layout.first_idat);
    case ChunkPlace::before_idat:
        return !has_idat || p <= layout.first_idat;
    case ChunkPlace::after_idat:
        // An after_idat type has no valid place in a file without IDAT.
        return has_idat && p > layout.last_idat;
    case ChunkPlace::frame_control:
        // One fcTL may stand before the image data; every other after it.
        return !has_idat || p > layout.last_idat || !layout.fcTL_before_idat;
    case ChunkPlace::anywhere:
        break;
    }
    return true;
}

}  // namespace

PlaceVerdict place_new_chunk(const ChunkLayout& layout, const std::uint8_t type[4], Where where,
                             std::uint64_t number, Placement& place)
{
    const KnownChunk* known = find_known_chunk(type);
    switch (where) {
    case Where::automatic:
        place = automatic_place(layout, known);
        break;
    case Where::end:
        place = at_end(layout);
        break;
    case Where::idat:
        if (layout.first_idat == kNoChunk)
            return PlaceVerdict::no_idat;
        place = before_first_idat(layout);
        break;
    case Where::before_chunk:
        // Refuses a place at or before IHDR: with IHDR as chunk 0, number 0 is refused.
        if (number == 0 || (layout.ihdr != kNoChunk && number <= layout.ihdr))
            return PlaceVerdict::before_ihdr;
        if (number >= layout.count)
            return PlaceVerdict::no_such_chunk;
        // A number equal to IEND's index is allowed (just before IEND); only numbers past it are
        // refused.
        if (layout.iend != kNoChunk && number > layout.iend)
            return PlaceVerdict::after_iend;
        // The offset is the one the layout noted for chunk `number`, not one computed here.
        place = Placement{number, false, layout.wanted_offset};
        break;
    }
    // Strictly after the first IDAT and at most the last means between two IDATs: with IDATs 3 to
    // 5, places 4 and 5 split the run, while 3 and 6 do not.
    if (known == nullptr)
        return layout.first_idat != kNoChunk && place.index > layout.first_idat &&
                       place.index <= layout.last_idat
                   ? PlaceVerdict::splits_idat
                   : PlaceVerdict::fits;
    if (!known->repeatable && layout.counted > 0)
        return PlaceVerdict::second_copy;
    // Types whose place is image_data are exempt here, since keeps_order lets them stand between
    // IDATs.
    if (known->place != ChunkPlace::image_data && layout.first_idat != kNoChunk &&
        place.index > layout.first_idat && place.index <= layout.last_idat)
        return PlaceVerdict::splits_idat;
    if (!keeps_order(layout, *known, place.index))
        return PlaceVerdict::breaks_order;
    return PlaceVerdict::fits;
}
