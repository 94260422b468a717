// The shape of a PNG datastream: its signature, each chunk's framing and
// type, and where the known chunks stand and how often, read from the table
// of chunk rules (chunk_rules.h). Works on chunk headers alone.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_rules.h"
#include "png/chunk_walk.h"
#include "png/image_header.h"

#include <cstddef>
#include <cstdint>

// Bytes of the file's start that check_signature wants, when the file has them:
// enough to see the signature after a text conversion made it longer.
constexpr std::size_t kSignatureView = 16;

// Checks the first `count` bytes of a file of `file_size` bytes (count is
// the smaller of the two and kSignatureView). True when they start with
// the PNG signature; otherwise the problem says what they look like.
bool check_signature(const std::uint8_t* bytes, std::size_t count, std::uint64_t file_size,
                     ProblemList& problems);

// A chunk's length field and type bytes. Returns the type's row in the table
// of known chunks, or null for a type it does not know.
const KnownChunk* check_chunk_type(const WalkChunk& chunk, ProblemList& problems);

// What the order rules remember of the chunks so far.
struct OrderState {
    std::uint64_t seen_known;  // bit i: a chunk of kKnownChunks[i] came
    std::uint64_t chunks;      // chunks so far
    bool ihdr_seen;
    bool plte_seen;
    bool idat_seen;
    bool idat_run_over;        // a chunk other than IDAT came after the first IDAT
    bool idat_gap_reported;
    bool plte_missing_reported;
    bool iend_seen;
    bool after_plte_waiting;   // a chunk that must follow PLTE came while none had
    WalkChunk first_after_plte;
};

void begin_order(OrderState& order);

// The place and count rules for one chunk, `known` its row (or null).
// `colour_type` is the image's when a usable IHDR came before, otherwise -1.
void check_chunk_order(OrderState& order, const WalkChunk& chunk, const KnownChunk* known,
                       int colour_type, ProblemList& problems);

// The rules that need the whole file: IEND, IDAT and PLTE that never came.
// `truncated`: the file ended inside a chunk, which was reported already.
void check_order_end(const OrderState& order, int colour_type, bool truncated, ProblemList& problems);
