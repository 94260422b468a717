// The one chunk walk of both programs, over any source of bytes: a block in
// memory (pngchunk, the fuzzer) or a file read piece by piece (pngchunk-cli).
//
// The walk reads only the 8-byte header of each chunk, never its data. Every
// step applies the same fit rule (chunk_fits_in) with 64-bit offsets, so a
// file is numbered and stops at the same place whichever source it comes from:
// the bytes from where the walk stopped to the end are exactly those that no
// whole chunk covers.
#pragma once

#include "png/chunk_format.h"

#include <cstddef>
#include <cstdint>

// Where the walk's bytes come from. The walk asks for at most a chunk header
// (8 bytes) at a time, and only inside [0, size); readers of chunk data (the
// edit plans, the rules of new chunks) ask for pieces of up to most_piece.
struct ChunkSource {
    // Points at `count` bytes from `offset`, or null when they cannot be had
    // (a read error, or a file that ended before the size it reported).
    const std::uint8_t* (*bytes_at)(const ChunkSource& source, std::uint64_t offset,
                                    std::size_t count);
    const std::uint8_t* block;  // a source in memory: its first byte
    void* reader;               // any other source: what bytes_at reads through
    std::uint64_t size;         // bytes in the file
    std::size_t most_piece;     // the most bytes bytes_at gives at once (at least 80)
};

// Receives bytes piece by piece; false stops the reading.
using ByteSink = bool (*)(void* context, const std::uint8_t* piece, std::size_t count);

// Hands the `count` bytes of `source` from `offset` on to `sink`, in pieces
// of at most source.most_piece. False when the source fails or the sink does
// (`source_failed` says which, when given).
bool read_source_range(const ChunkSource& source, std::uint64_t offset, std::uint64_t count, ByteSink sink,
                       void* context, bool* source_failed = nullptr);

// The fit rule of every walk, on a chunk's length field alone: a chunk whose
// first byte has `remaining` bytes of the file from it on lies wholly in the
// file (length, type, data and CRC). Both the walk over a block in memory and
// the streamed walk over a file of any size decide with it.
bool chunk_fits_in(std::uint32_t length, std::uint64_t remaining);

// A source over `size` bytes in memory.
ChunkSource block_source(const std::uint8_t* block, std::uint64_t size);

// No chunk's number: "none" where a number is expected.
constexpr std::uint64_t kNoChunk = UINT64_MAX;

struct WalkChunk {
    std::uint64_t index;   // number in the listing, from 0
    std::uint64_t offset;  // of its length field
    std::uint32_t length;  // of its data field
    std::uint8_t type[4];
};

struct ChunkWalk {
    ChunkSource source;
    std::uint64_t next;   // where the next chunk would start; where the walk stopped, at the end
    std::uint64_t index;  // number the next chunk gets
    bool failed;          // the source could not give the bytes of a header
};

enum class WalkStart { png, not_png, read_failed };

// Checks the signature and puts the walk before the first chunk (next = 8).
WalkStart start_walk(ChunkWalk& walk, const ChunkSource& source);

// Continues a walk at `offset`, a place an earlier walk of the same source
// reached, numbering from `index`.
void resume_walk(ChunkWalk& walk, const ChunkSource& source, std::uint64_t offset,
                 std::uint64_t index);

// Steps to the next chunk that lies wholly in the file. False when there is
// none (walk.next is then where the walk stopped, and stays there) or when
// the source failed (walk.failed).
bool next_walk_chunk(ChunkWalk& walk, WalkChunk& chunk);

enum class FindResult { found, no_such_chunk, not_png, read_failed };

// What a walk's start means for whoever wanted a chunk: found (the walk goes
// on), not_png or read_failed.
FindResult find_result_of(WalkStart start);

// Where pngchunk's insertion puts a new chunk: at the first IEND the walk
// reaches, or where the walk stopped.
FindResult find_insertion_point(const ChunkSource& source, std::uint64_t& offset);

// Chunk `number` as the listing counts it.
FindResult find_chunk_by_number(const ChunkSource& source, std::uint64_t number, WalkChunk& chunk);

// The first chunk of `type`.
FindResult find_chunk_by_type(const ChunkSource& source, const std::uint8_t type[4],
                              WalkChunk& chunk);
