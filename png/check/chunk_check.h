// One known chunk judged by the rules of its kind: its length at its start,
// then its fields as its data streams by (held when the chunk is small by
// rule, streamed when it starts with a keyword). The validator runs every
// known chunk of a file through it; the writers run the chunk they are about
// to add (judge_new_chunk), so that what check would reject is refused.
#pragma once

#include "png/check/check_contents.h"
#include "png/check/check_problems.h"
#include "png/check/check_text.h"
#include "png/chunk_rules.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>

// Where the chunk's data goes.
enum class ContentsRoute : std::uint8_t { none, held, text };

struct ChunkCheck {
    WalkChunk chunk;
    ProblemList* problems;
    ContentsRoute route;
    std::uint8_t held[kHeldBytes];
    std::size_t held_count;
    bool zero_past_held;  // a zero byte came after the held bytes
    TextCheck text;
};

// Starts the check of `chunk`, of the known kind `known`: its length rules
// now, against `facts` of the chunks before it; then, when `fields` and the
// length allows, its fields. True when its data is wanted.
bool chunk_check_begin(ChunkCheck& check, const WalkChunk& chunk, const KnownChunk& known,
                       const ImageFacts& facts, bool fields, std::uint64_t most_inflated,
                       ProblemList& problems);
void chunk_check_feed(ChunkCheck& check, const std::uint8_t* bytes, std::size_t count);

// The data ended: the held fields judged (IHDR, PLTE and sPLT update
// `facts`), a text's end reported. acTL and fcTL are left to the caller,
// whose animation rules need the file around them: their bytes are in held.
void chunk_check_end(ChunkCheck& check, ImageFacts& facts);

// Releases what a check holds, without judging; any number of times.
void chunk_check_release(ChunkCheck& check);

// What a new chunk's judge knows of the file it goes into.
struct NewChunkPlace {
    const ImageFacts* facts;  // the file's IHDR, PLTE and sPLT names
    bool before_idat;         // it goes before the first IDAT
};

// Judges a chunk of `type` whose `length` data bytes `data` gives, as check
// would judge it standing where `place` says: its length, its fields (acTL
// and fcTL's own included) and, for a chunk that starts with a keyword, its
// text or stream (inflated to at most `most_inflated` bytes). The problems
// go to `problems`. False when `data` could not be read.
bool judge_new_chunk(const std::uint8_t type[4], std::uint32_t length, const ChunkSource& data,
                     const NewChunkPlace& place, std::uint64_t most_inflated, ProblemList& problems);

// The same for a chunk whose data is held in memory, in two pieces (a text
// chunk's fields, then its text).
void judge_new_chunk_held(const std::uint8_t type[4], const std::uint8_t* head, std::size_t head_size,
                          const std::uint8_t* body, std::size_t body_size, const NewChunkPlace& place,
                          std::uint64_t most_inflated, ProblemList& problems);
