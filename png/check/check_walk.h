// The validator fed from any source of bytes (chunk_walk.h): the signature,
// then each chunk the one walk finds, its data in pieces and its CRC, then
// where the walk stopped. pngchunk-cli reads a file through it, the tests and
// the fuzzer a block in memory split every way.
#pragma once

#include "png/chunk_walk.h"
#include "png/check/validator.h"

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
