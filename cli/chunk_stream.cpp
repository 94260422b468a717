/*
 * Walks a PNG file's chunks through one fixed buffer that is refilled at whatever offset is asked
 * for, so a file of any size is read in bounded memory. BlockReader serves bytes_at and
 * crc_of_range. StreamWalk reads each header through bytes_at and steps over chunk data by offset
 * arithmetic alone. find_chunk and find_insertion_point both start through start_search on the
 * same static walk buffer, so only one of their walks can be in progress at a time.
 */
#include "cli/chunk_stream.h"

#include "png/chunk_cursor.h"
#include "png/crc32.h"

#include <cstring>

namespace {

// The walks that only look at headers read this much at a time: enough for
// runs of many small chunks, little waste where large ones are skipped.
constexpr std::size_t kHeaderWalkRead = std::size_t{1} << 14;

// Shared by every search walk, which uses it until it ends.
std::uint8_t g_walk_buffer[kHeaderWalkRead];
std::uint8_t g_stream_buffer[kStreamBufferSize];

// Moves the window to `offset` and counts it empty until read_at reports how many bytes it filled.
bool refill(BlockReader& reader, std::uint64_t offset)
{
    reader.start = offset;
    reader.filled = 0;
    return read_at(*reader.input, offset, reader.buffer, reader.capacity, reader.filled);
}

}  // namespace

std::uint8_t* stream_buffer()
{
    return g_stream_buffer;
}

BlockReader make_reader(InputStream& input, std::uint8_t* buffer, std::size_t capacity)
{
    return BlockReader{&input, buffer, capacity, 0, 0};
}

const std::uint8_t* bytes_at(BlockReader& reader, std::uint64_t offset, std::size_t count)
{
    // Tested as differences rather than offset + count, so nothing can overflow. With start 100
    // and filled 50, offset 140 with count 10 is inside, while count 11 is not and forces a
    // refill.
    const bool inside = offset >= reader.start && offset - reader.start <= reader.filled &&
                        reader.filled - (offset - reader.start) >= count;
    // A request larger than the buffer cannot be met. After a refill, fewer bytes than `count`
    // means the file ended first.
    if (!inside && (count > reader.capacity || !refill(reader, offset) || reader.filled < count))
        return nullptr;
    return reader.buffer + (offset - reader.start);
}

bool crc_of_range(BlockReader& reader, std::uint64_t offset, std::uint64_t count,
                  std::uint32_t& crc, PieceSink sink, void* context)
{
    while (count > 0) {
        // Unlike bytes_at, this uses any part of the range already buffered and fetches the rest
        // in buffer-sized pieces, so `count` may exceed the capacity.
        const bool inside = offset >= reader.start && offset - reader.start < reader.filled;
        // A refill that yields nothing means the file ended before the range did; without this
        // test the loop could not advance.
        if (!inside && (!refill(reader, offset) || reader.filled == 0))
            return false;
        const std::size_t at = static_cast<std::size_t>(offset - reader.start);
        const std::size_t held = reader.filled - at;
        const std::size_t piece = count < held ? static_cast<std::size_t>(count) : held;
        crc = crc32_update(crc, reader.buffer + at, piece);
        if (sink != nullptr && !sink(context, reader.buffer + at, piece))
            return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

WalkStart start_walk(StreamWalk& walk, InputStream& input, std::uint8_t* buffer,
                     std::size_t capacity)
{
    walk.reader = make_reader(input, buffer, capacity);
    walk.size = input.size;
    walk.next = kSignatureSize;
    walk.index = 0;
    walk.failed = false;
    // The fields are set before this test, so even a refused file leaves the walk initialised.
    if (input.size < kSignatureSize)
        return WalkStart::not_png;
    const std::uint8_t* signature = bytes_at(walk.reader, 0, kSignatureSize);
    if (signature == nullptr)
        return WalkStart::read_failed;
    return std::memcmp(signature, kPngSignature, kSignatureSize) == 0 ? WalkStart::png
                                                                       : WalkStart::not_png;
}

bool next_stream_chunk(StreamWalk& walk, StreamChunk& chunk)
{
    // Relies on walk.next never passing walk.size. start_walk keeps this for the signature, and
    // the fit test below keeps it for each step.
    const std::uint64_t remaining = walk.size - walk.next;
    // Too few bytes left for an empty chunk's header and CRC ends the walk without marking a
    // failure; next then records where it stopped.
    if (remaining < kChunkOverhead)
        return false;
    const std::uint8_t* header = bytes_at(walk.reader, walk.next, kDataOffset);
    if (header == nullptr) {
        walk.failed = true;
        return false;
    }
    const std::uint32_t length = load_be32(header);
    // A chunk that runs past the file's end stops the walk there, unmarked as failed and
    // uncounted.
    if (!chunk_fits_in(length, remaining))
        return false;
    chunk.index = walk.index++;
    chunk.offset = walk.next;
    chunk.length = length;
    std::memcpy(chunk.type, header + kTypeOffset, kTypeSize);
    // Summed in 64 bits, so a length near 2^32 cannot wrap the offset.
    walk.next += std::uint64_t{length} + kChunkOverhead;
    return true;
}

namespace {

// Starts a walk for one of the searches: `found` when the file is a PNG file
// and the walk can go on, otherwise why not.
FindResult start_search(StreamWalk& walk, InputStream& input)
{
    switch (start_walk(walk, input, g_walk_buffer, sizeof g_walk_buffer)) {
    case WalkStart::not_png:
        return FindResult::not_png;
    case WalkStart::read_failed:
        return FindResult::read_failed;
    case WalkStart::png:
        break;
    }
    return FindResult::found;
}

}  // namespace

FindResult find_chunk(InputStream& input, const ChunkChoice& choice, StreamChunk& chunk)
{
    StreamWalk walk;
    const FindResult started = start_search(walk, input);
    if (started != FindResult::found)
        return started;
    while (next_stream_chunk(walk, chunk)) {
        // A number is compared with the walk's own index, which counts from 0; a type takes the
        // first match in file order.
        if (choice.by_number ? chunk.index == choice.number
                             : std::memcmp(chunk.type, choice.type, kTypeSize) == 0)
            return FindResult::found;
    }
    // A read failure outranks "no such chunk", since the chunk might lie beyond the failed read.
    return walk.failed ? FindResult::read_failed : FindResult::no_such_chunk;
}

FindResult find_insertion_point(InputStream& input, std::uint64_t& offset)
{
    StreamWalk walk;
    const FindResult started = start_search(walk, input);
    if (started != FindResult::found)
        return started;
    StreamChunk chunk;
    while (next_stream_chunk(walk, chunk)) {
        if (std::memcmp(chunk.type, kIendType, kTypeSize) == 0) {
            offset = chunk.offset;
            return FindResult::found;
        }
    }
    // With no IEND, the new chunk goes where the walk stopped: after the last whole chunk and
    // before any cut-off tail. A read failure is still reported.
    offset = walk.next;
    return walk.failed ? FindResult::read_failed : FindResult::found;
}
