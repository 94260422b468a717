// insert's plan: DATA as a new chunk of TYPE, where the standard places it
// (placement.h) or where the caller asks, refused where check would then find
// an error the file does not have: a TYPE decoders would refuse, a place out
// of order, a second chunk of a type that may appear once, contents that break
// the rules of the type (its length among them), an animation whose counts or
// sequence numbers no longer agree, a file with content credentials.
#pragma once

#include "png/edit/edit_plan.h"
#include "png/edit/placement.h"

#include <cstdint>

struct InsertRequest {
    std::uint8_t type[4];
    Where where = Where::automatic;
    std::uint64_t number = 0;        // Where::before_chunk
    std::uint64_t most_inflated = 0; // the most a new chunk's compressed stream may inflate to (--max-size)
};

// TYPE's own rules: four ASCII letters, the first lowercase (ancillary:
// decoders that do not know it keep the image) and the third uppercase (the
// reserved bit clear). Adds the refusal and returns true when it breaks one.
bool refuse_new_type(const std::uint8_t type[4], EditPlan& plan);

// Plans the new chunk of `request.type` whose data field is the whole of
// `data` (at most 2^31 - 1 bytes), in the file `file`. DATA is read to judge
// it: its first KiB, or all of it for a chunk that starts with a keyword.
PlanResult plan_insert(const ChunkSource& file, const ChunkSource& data, const InsertRequest& request,
                       EditPlan& plan);
