// The chunk walk over a file read piece by piece, with 64-bit offsets.
//
// It takes the same steps as the walk over a block in memory and decides with
// the same fit rule (chunk_fits_in), so chunks are numbered as pngchunk numbers
// them; only the file's size bounds it.
#pragma once

#include "cli/arguments.h"
#include "platform/stream_access.h"

#include <cstddef>
#include <cstdint>

// Reads a file through one fixed buffer, at any offset.
struct BlockReader {
    InputStream* input;
    std::uint8_t* buffer;
    std::size_t capacity;   // bytes read at a time
    std::uint64_t start;    // file offset of buffer[0]
    std::size_t filled;     // bytes in the buffer
};

BlockReader make_reader(InputStream& input, std::uint8_t* buffer, std::size_t capacity);

// The `count` bytes (at most the capacity) at `offset`, read when they are not
// in the buffer yet. Null on a read error or when the file ends before them.
const std::uint8_t* bytes_at(BlockReader& reader, std::uint64_t offset, std::size_t count);

// Continues the running `crc` over `count` bytes from `offset`, and hands
// each piece to `sink` (when not null) as it goes. False on a read error or
// an early end of the file, or when `sink` fails.
using PieceSink = bool (*)(void* context, const std::uint8_t* piece, std::size_t count);
bool crc_of_range(BlockReader& reader, std::uint64_t offset, std::uint64_t count,
                  std::uint32_t& crc, PieceSink sink = nullptr, void* context = nullptr);

struct StreamChunk {
    std::uint64_t index;    // number in the listing, from 0
    std::uint64_t offset;   // of its length field
    std::uint32_t length;   // of its data field
    std::uint8_t type[4];
};

struct StreamWalk {
    BlockReader reader;
    std::uint64_t size;     // of the file
    std::uint64_t next;     // where the next chunk would start; where the walk stopped, at the end
    std::uint64_t index;    // number the next chunk gets
    bool failed;            // a read failed
};

enum class WalkStart { png, not_png, read_failed };

// Checks the signature and puts the walk before the first chunk.
WalkStart start_walk(StreamWalk& walk, InputStream& input, std::uint8_t* buffer,
                     std::size_t capacity);

// Steps to the next chunk that lies wholly in the file. False when there is
// none (walk.next is then where the walk stopped) or a read failed (walk.failed).
bool next_stream_chunk(StreamWalk& walk, StreamChunk& chunk);

enum class FindResult { found, no_such_chunk, not_png, read_failed };

// The chunk the user named, by number or as the first of its type.
FindResult find_chunk(InputStream& input, const ChunkChoice& choice, StreamChunk& chunk);

// Where pngchunk's insertion puts a new chunk: at the first IEND the walk
// reaches, or where the walk stopped.
FindResult find_insertion_point(InputStream& input, std::uint64_t& offset);

// A fixed work buffer for whoever needs one besides the walks.
constexpr std::size_t kStreamBufferSize = std::size_t{1} << 20;
std::uint8_t* stream_buffer();
