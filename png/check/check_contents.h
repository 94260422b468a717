// The rules of the known chunks' contents: their lengths, then their fields,
// each read through the chunk's own reader (png/chunk_fields.h,
// image_header.h). The small chunks (IHDR, PLTE, tRNS, bKGD, the colour
// space chunks, pHYs, tIME...) are judged whole; eXIf, sPLT, pCAL and sCAL by
// their first bytes. The chunks that start with a keyword stream
// (check_text.h); chunk_check.h runs either on one chunk.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_rules.h"
#include "png/chunk_walk.h"
#include "png/image_header.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What earlier chunks tell the checks of later ones.
struct ImageFacts {
    bool have_header;               // an IHDR with every field valid came
    ImageHeader header;
    bool plte_seen;
    std::uint32_t palette_entries;  // 0 without a PLTE
    // The names of the sPLT chunks so far, each with its chunk's number: no
    // two may share one. At most kMostPaletteNames are kept.
    std::vector<std::pair<std::string, std::uint64_t>> palette_names;
};

// sPLT names remembered: a crafted file may have millions of sPLT chunks,
// real ones a handful.
constexpr std::size_t kMostPaletteNames = 4096;

// Bytes of a chunk's data held for its contents check: every chunk checked
// here is shorter when valid, except those only their first bytes matter of.
constexpr std::size_t kHeldBytes = 1024;

// True for the known chunks whose contents are checked here from their held
// bytes; the others stream (text chunks, image data) or have no rules.
bool has_held_contents(const std::uint8_t type[4]);

// The length rules, at the chunk's start: the table's fixed lengths, and the
// lengths that follow from IHDR and PLTE. False when the length is wrong, or
// the contents cannot be judged (no usable IHDR yet): they are then not checked.
bool check_chunk_length(const WalkChunk& chunk, const KnownChunk& known, const ImageFacts& facts,
                        ProblemList& problems);

// The fields of a chunk whose first `held` bytes (all of them when the chunk
// is no longer than kHeldBytes) are at `data`; `zero_past_held`: a zero byte
// came in the bytes not held. IHDR, PLTE and sPLT update `facts`.
void check_chunk_contents(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                          bool zero_past_held, ImageFacts& facts, ProblemList& problems);
