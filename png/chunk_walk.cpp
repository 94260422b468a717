/*
 * Walks the chunks of a PNG through a ChunkSource, a function pointer that yields bytes at an
 * offset; a block in memory is one such source. start_walk checks the signature, and then each
 * next_walk_chunk call reads one 8-byte header, applies chunk_fits_in and moves past the length
 * plus the overhead, numbering chunks from 0. Each find function runs a fresh walk and stops at
 * its first match. When a find function ends without a match, walk.failed tells a source failure
 * apart from running out of whole chunks. read_source_range streams longer ranges to a sink.
 */
#include "png/chunk_walk.h"

#include <cstring>

namespace {

// The check subtracts from size instead of adding to offset, so an offset plus count near 2^64
// cannot wrap into a pass.
const std::uint8_t* block_bytes_at(const ChunkSource& source, std::uint64_t offset,
                                   std::size_t count)
{
    if (offset > source.size || count > source.size - offset)
        return nullptr;  // cannot happen for the walk's requests; fails safe all the same
    return source.block + offset;
}

// Starts a walk for one of the searches: found when the file is a PNG file and
// the walk can go on, otherwise why not.
FindResult start_search(ChunkWalk& walk, const ChunkSource& source)
{
    return find_result_of(start_walk(walk, source));
}

}  // namespace

// Compares the length with what remains, never offset + length, so a length
// near 2^32 cannot wrap into a false fit.
bool chunk_fits_in(std::uint32_t length, std::uint64_t remaining)
{
    // Testing remaining against the overhead first keeps the subtraction from wrapping. With an
    // overhead of 12 and 20 bytes remaining, a length of 8 fits and a length of 9 does not.
    return remaining >= kChunkOverhead && length <= remaining - kChunkOverhead;
}

FindResult find_result_of(WalkStart start)
{
    switch (start) {
    case WalkStart::not_png:
        return FindResult::not_png;
    case WalkStart::read_failed:
        return FindResult::read_failed;
    case WalkStart::png:
        break;
    }
    return FindResult::found;
}

ChunkSource block_source(const std::uint8_t* block, std::uint64_t size)
{
    // The reader is null because block_bytes_at reads the block directly. most_piece is SIZE_MAX,
    // so read_source_range gives a block's range to the sink in a single piece.
    return ChunkSource{block_bytes_at, block, nullptr, size, SIZE_MAX};
}

bool read_source_range(const ChunkSource& source, std::uint64_t offset, std::uint64_t count, ByteSink sink,
                       void* context, bool* source_failed)
{
    // Cleared first, so a stop by the sink leaves it false.
    if (source_failed != nullptr)
        *source_failed = false;
    while (count > 0) {
        // With a count of 200 and a most_piece of 80, the sink gets pieces of 80, 80 and 40. A
        // count of 0 returns true without calling the sink.
        const std::size_t piece = count < source.most_piece ? static_cast<std::size_t>(count) : source.most_piece;
        const std::uint8_t* bytes = source.bytes_at(source, offset, piece);
        if (bytes == nullptr) {
            if (source_failed != nullptr)
                *source_failed = true;
            return false;
        }
        if (!sink(context, bytes, piece))
            return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

WalkStart start_walk(ChunkWalk& walk, const ChunkSource& source)
{
    // Resetting first leaves the walk defined, with failed false, even on a not_png return.
    resume_walk(walk, source, 0, 0);
    // A source shorter than the signature is reported as not_png rather than as a read failure,
    // and bytes_at is never asked.
    if (source.size < kSignatureSize)
        return WalkStart::not_png;
    const std::uint8_t* signature = source.bytes_at(source, 0, kSignatureSize);
    if (signature == nullptr) {
        walk.failed = true;
        return WalkStart::read_failed;
    }
    if (std::memcmp(signature, kPngSignature, kSignatureSize) != 0)
        return WalkStart::not_png;
    walk.next = kSignatureSize;
    return WalkStart::png;
}

void resume_walk(ChunkWalk& walk, const ChunkSource& source, std::uint64_t offset,
                 std::uint64_t index)
{
    walk.source = source;
    // Clamping keeps next_walk_chunk's size minus next from wrapping.
    walk.next = offset <= source.size ? offset : source.size;
    walk.index = index;
    walk.failed = false;
}

bool next_walk_chunk(ChunkWalk& walk, WalkChunk& chunk)
{
    // Once set, failed stays set and no more reads happen until start_walk or resume_walk resets
    // it.
    if (walk.failed)
        return false;
    // walk.next never passes the size: it only moves past a chunk that fits.
    const std::uint64_t remaining = walk.source.size - walk.next;
    // Fewer bytes than the overhead cannot hold even an empty chunk, so the walk stops with next
    // unchanged.
    if (remaining < kChunkOverhead)
        return false;
    const std::uint8_t* header = walk.source.bytes_at(walk.source, walk.next, kDataOffset);
    if (header == nullptr) {
        walk.failed = true;
        return false;
    }
    const std::uint32_t length = load_be32(header);
    // A chunk that does not fit ends the walk without setting failed, and next stays at its length
    // field. With 100 bytes remaining and a length of 90, 90 exceeds 88, so the walk stops.
    if (!chunk_fits_in(length, remaining))
        return false;
    chunk.index = walk.index++;
    chunk.offset = walk.next;
    chunk.length = length;
    std::memcpy(chunk.type, header + kTypeOffset, kTypeSize);
    // Fits: length + 12 <= remaining, so next stays within the size.
    walk.next += std::uint64_t{length} + kChunkOverhead;
    return true;
}

FindResult find_insertion_point(const ChunkSource& source, std::uint64_t& offset)
{
    ChunkWalk walk;
    const FindResult started = start_search(walk, source);
    if (started != FindResult::found)
        return started;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        // The first IEND wins, and its offset is that of its length field, so a new chunk goes
        // directly in front of it.
        if (std::memcmp(chunk.type, kIendType, kTypeSize) == 0) {
            offset = chunk.offset;
            return FindResult::found;
        }
    }
    // With no IEND, the offset is where the walk stopped and the result is still found; after a
    // failure the offset is written too.
    offset = walk.next;
    return walk.failed ? FindResult::read_failed : FindResult::found;
}

FindResult find_chunk_by_number(const ChunkSource& source, std::uint64_t number, WalkChunk& chunk)
{
    ChunkWalk walk;
    const FindResult started = start_search(walk, source);
    if (started != FindResult::found)
        return started;
    // The numbers rise one per chunk from 0, so a number past the last whole chunk ends as
    // no_such_chunk.
    while (next_walk_chunk(walk, chunk))
        if (chunk.index == number)
            return FindResult::found;
    return walk.failed ? FindResult::read_failed : FindResult::no_such_chunk;
}

FindResult find_chunk_by_type(const ChunkSource& source, const std::uint8_t type[4],
                              WalkChunk& chunk)
{
    ChunkWalk walk;
    const FindResult started = start_search(walk, source);
    if (started != FindResult::found)
        return started;
    while (next_walk_chunk(walk, chunk))
        if (std::memcmp(chunk.type, type, kTypeSize) == 0)
            return FindResult::found;
    return walk.failed ? FindResult::read_failed : FindResult::no_such_chunk;
}
