/*
 * Folds one chunk of a walk into a ChunkLayout, so that a single pass over a file of any size
 * leaves the indexes and offsets of the first IHDR, PLTE, IDAT run and IEND, plus counts of
 * animation chunks and of one chosen type. Call it once per chunk, in walk order, with the
 * layout's counted_type and wanted set beforehand. Each "first" field is set only while it still
 * holds kNoChunk, so later duplicates leave it unchanged.
 */
#include "png/edit/chunk_layout.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>

void note_chunk(ChunkLayout& layout, const WalkChunk& chunk)
{
    const std::uint64_t index = chunk.index;
    const bool before_idat = layout.first_idat == kNoChunk;
    if (same_type(chunk.type, "IHDR") && layout.ihdr == kNoChunk) {
        layout.ihdr = index;
        layout.ihdr_offset = chunk.offset;
    } else if (same_type(chunk.type, "PLTE") && layout.plte == kNoChunk) {
        layout.plte = index;
        layout.plte_offset = chunk.offset;
        // The remainder is dropped: a length of 768 gives 256 entries, and 770 gives 256 as well.
        layout.palette_entries = chunk.length / 3;
    } else if (same_type(chunk.type, "IDAT")) {
        if (layout.first_idat == kNoChunk) {
            layout.first_idat = index;
            layout.first_idat_offset = chunk.offset;
            layout.last_idat = index;
        } else if (layout.last_idat == index - 1) {
            layout.last_idat = index;  // the first run goes on
        }
    } else if (same_type(chunk.type, "IEND") && layout.iend == kNoChunk) {
        layout.iend = index;
        layout.iend_offset = chunk.offset;
        // The end of the chunk: its offset plus its length, type and CRC fields plus its data.
        layout.after_iend = chunk.offset + kChunkOverhead + chunk.length;
    }
    if (seals_file(chunk.type))
        layout.has_credentials = true;
    if (same_type(chunk.type, "fcTL") && before_idat)
        layout.fcTL_before_idat = true;
    if (same_type(chunk.type, "acTL") && layout.actl == kNoChunk)
        layout.actl = index;
    if (same_type(chunk.type, "fcTL"))
        ++layout.frame_controls;
    if (same_type(chunk.type, "fcTL") || same_type(chunk.type, "fdAT"))
        ++layout.sequence_chunks;
    if (std::memcmp(chunk.type, layout.counted_type, kTypeSize) == 0)
        ++layout.counted;
    if (index == layout.wanted)
        layout.wanted_offset = chunk.offset;
    // Ends as the last index plus one, because each call overwrites it.
    layout.count = index + 1;
}
