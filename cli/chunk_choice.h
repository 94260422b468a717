// A chunk as the user names it on the command line: its number in the
// listing, or a four-byte type.
#pragma once

#include "png/chunk_walk.h"

#include <cstdint>

struct ChunkChoice {
    bool by_number;
    std::uint64_t number;
    std::uint8_t type[4];
    const char* text;  // as given
};

// Digits only: a number, refused when it passes 2^64 - 1. A sign and digits:
// refused, for no chunk has a negative number. Four bytes of anything else:
// a type. False when `text` is none of these.
bool parse_chunk_choice(const char* text, ChunkChoice& choice);

// The chunk named, by number or as the first of its type.
FindResult find_chosen_chunk(const ChunkSource& source, const ChunkChoice& choice, WalkChunk& chunk);
