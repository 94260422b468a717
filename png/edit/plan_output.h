// The output of an edit plan seen as a ChunkSource before it is written, so
// that the validator can judge what a save would produce (repair's verdict,
// and -n's) with no file of it anywhere. The output is kept as its pieces:
// runs of the original and bytes the plan holds; nothing grows with the file
// but the count of the plan's changes.
#pragma once

#include "png/chunk_walk.h"
#include "png/edit/edit_plan.h"

#include <cstdint>
#include <vector>

struct OutputPiece {
    std::uint64_t at;            // where it starts in the output
    std::uint64_t length;
    std::uint64_t from;          // a run of the original: where it starts there; else the original offset
                                 // the new bytes stand for (the chunk they replace or go in front of)
    const std::uint8_t* bytes;   // new bytes held by the plan, or null for a run of the original
};

struct PlanOutput {
    ChunkSource original;
    std::vector<OutputPiece> pieces;   // in output order
    std::uint64_t size = 0;
    std::vector<std::uint8_t> joined;  // a request that spans pieces, put together
};

// Lays out the output of `plan` for `original`; false when the original
// could not be read, or the plan has a chunk whose data is the caller's
// (insert's DATA), which only the writer reads. `plan` must outlive `output`.
bool lay_out_plan_output(PlanOutput& output, const EditPlan& plan, const ChunkSource& original);

// The output as a source, reading through `output` (which must outlive it).
ChunkSource plan_output_source(PlanOutput& output);

// The offset of the original that the output's `offset` comes from: inside a
// run of the original, its own; inside new bytes, the place they stand for.
std::uint64_t original_offset(const PlanOutput& output, std::uint64_t offset);
