// What one walk of a file tells about where its chunks stand: enough to find
// the place for a new chunk and to say whether a place breaks the rules of
// order, without holding the list of chunks (a file may have millions).
#pragma once

#include "png/chunk_walk.h"

#include <cstdint>

struct ChunkLayout {
    std::uint64_t count = 0;                  // chunks the walk listed
    std::uint64_t ihdr = kNoChunk;            // index of the first IHDR
    std::uint64_t ihdr_offset = 0;
    std::uint64_t plte = kNoChunk;            // index of the first PLTE
    std::uint64_t plte_offset = 0;
    std::uint64_t first_idat = kNoChunk;      // index of the first IDAT
    std::uint64_t first_idat_offset = 0;
    std::uint64_t last_idat = kNoChunk;       // of the last IDAT of the first run
    std::uint64_t iend = kNoChunk;            // index of the first IEND
    std::uint64_t iend_offset = 0;
    std::uint64_t after_iend = 0;             // the first byte after the first IEND
    std::uint64_t stop = 0;                   // where the walk stopped (set by its caller)
    std::uint32_t palette_entries = 0;        // PLTE's length / 3
    bool has_credentials = false;             // a caBX chunk stands anywhere
    bool fcTL_before_idat = false;            // an fcTL stands before the first IDAT
    std::uint64_t actl = kNoChunk;            // index of the first acTL
    std::uint64_t frame_controls = 0;         // fcTL chunks
    std::uint64_t sequence_chunks = 0;        // fcTL and fdAT chunks, which share the sequence numbers
    std::uint8_t counted_type[4] = {0, 0, 0, 0};  // a type whose chunks are counted
    std::uint64_t counted = 0;                // how many chunks of counted_type
    std::uint64_t wanted = kNoChunk;          // a chunk whose offset is wanted
    std::uint64_t wanted_offset = 0;          // its offset, once the walk met it
};

// Adds one chunk the walk reported, in walk order.
void note_chunk(ChunkLayout& layout, const WalkChunk& chunk);
