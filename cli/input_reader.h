// Reads an input through a buffer of its own, at any offset: the chunk
// walk's source for a file, and a chunk's data as it streams by.
#pragma once

#include "platform/stream_access.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A sequential input (a stream read as it arrives) is read only forward: the
// buffer slides on, keeping the bytes from the offset asked for.
struct InputReader {
    InputStream* input;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity;  // bytes read at a time
    std::uint64_t start;   // input offset of buffer[0]
    std::size_t filled;    // bytes in the buffer
    bool ended;            // a sequential input: its end has been read
    bool failed;           // a read failed
};

// Buffer sizes: walks that only look at headers read a little at a time
// (enough for runs of small chunks, little waste where large ones are
// skipped); readers of data a lot.
constexpr std::size_t kHeaderReadSize = std::size_t{1} << 14;
constexpr std::size_t kDataReadSize = std::size_t{1} << 20;

InputReader make_reader(InputStream& input, std::size_t capacity);

// The `count` bytes (at most the capacity) at `offset`, read when they are not
// in the buffer yet. Null on a read error (reader.failed) or when the input
// ends before them. A sequential input cannot go back before the offset of
// the last call.
const std::uint8_t* bytes_at(InputReader& reader, std::uint64_t offset, std::size_t count);

// How many of the `count` bytes (at most the capacity) from `offset` the
// input has, read as far as that; `bytes_at(offset, ...)` then points at
// them. Less than `count` only where the input ends, or on a read error
// (reader.failed).
std::size_t bytes_available(InputReader& reader, std::uint64_t offset, std::size_t count);

// Hands the `count` bytes from `offset` on, piece by piece as the buffer
// holds them, to `sink`. False on a read error or an early end, or when
// `sink` fails.
using PieceSink = bool (*)(void* context, const std::uint8_t* piece, std::size_t count);
bool read_range(InputReader& reader, std::uint64_t offset, std::uint64_t count, PieceSink sink,
                void* context);

// Continues the running `crc` over `count` bytes from `offset`, handing each
// piece to `sink` as well when one is given.
bool crc_of_range(InputReader& reader, std::uint64_t offset, std::uint64_t count,
                  std::uint32_t& crc, PieceSink sink = nullptr, void* context = nullptr);

// The chunk walk's source over this reader's input.
ChunkSource reader_source(InputReader& reader);
