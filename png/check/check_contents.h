// The contents of the known chunks that are small by rule (IHDR, PLTE,
// tRNS, bKGD, the colour space chunks, pHYs, tIME...) or need only their
// first bytes (eXIf, sPLT, pCAL, sCAL): lengths, then field values. Lengths
// and their dependence on IHDR and PLTE come from chunk_rules.h and
// image_header.h.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_rules.h"
#include "png/chunk_walk.h"
#include "png/image_header.h"

#include <cstddef>
#include <cstdint>

// What earlier chunks tell the checks of later ones.
struct ImageFacts {
    bool have_header;               // an IHDR with every field valid came
    ImageHeader header;
    bool plte_seen;
    std::uint32_t palette_entries;  // 0 without a PLTE
};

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
// is no longer than kHeldBytes) are at `data`. IHDR and PLTE update `facts`.
void check_chunk_contents(const WalkChunk& chunk, const std::uint8_t* data, std::size_t held,
                          ImageFacts& facts, ProblemList& problems);

