// The validator fed from any source of bytes (chunk_walk.h): the signature,
// then each chunk the one walk finds, its data in pieces and its CRC, then
// where the walk stopped. pngchunk-cli reads a file through it, the tests and
// the fuzzer a block in memory split every way.
#pragma once

#include "png/check/validator.h"
#include "png/chunk_walk.h"

#include <cstddef>

// Chooses the size of the next piece of data (at least 1); the largest the
// source allows is taken when it says more.
using PieceSize = std::size_t (*)(void* context);

// Checks the datastream of `source`, reading chunk data in pieces of at most
// `most_piece` bytes (sized by `piece_size` when given). True when the check
// is complete (the validator finished); false when the source could not give
// its bytes: the caller then adds why and abandons the check.
bool check_datastream(Validator& validator, const ChunkSource& source, std::size_t most_piece,
                      PieceSize piece_size = nullptr, void* context = nullptr);

// A datastream that arrives once, front to back (a pipe), whose size is
// known only at its end. `bytes_from` points at the `count` bytes (at most
// `window`) from `offset`, or as many as the stream still has (`got`, fewer
// only at its end); null on a read error. Offsets never go back before the
// start of the chunk last asked for.
struct StreamedSource {
    const std::uint8_t* (*bytes_from)(void* reader, std::uint64_t offset, std::size_t count, std::size_t& got);
    void* reader;
    std::size_t window;
};

// Checks a streamed datastream with the verdicts check_datastream gives the
// same bytes in a file: each chunk is seen whole before the validator takes
// it, or, when it is larger than the window, the window's worth of it; what
// follows IEND is read to the end of the stream to be counted. Only a stream
// that ends inside such a large chunk, more than a window past its start,
// differs: the check ends there, with that chunk cut short, after the
// validator has seen its start.
bool check_stream(Validator& validator, const StreamedSource& source, std::size_t most_piece);
