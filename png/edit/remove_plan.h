// remove's plan: the file without the chunks named, each found in the file
// as it is (numbers do not shift), in time linear in chunks plus names.
// Refused: a name the file lacks (with `all`, a type the file lacks is a
// notice, none_of_type, and not a refusal); without --force, a critical chunk, a chunk
// of an animation, and any removal from a file with content credentials that
// keeps them.
#pragma once

#include "png/edit/edit_plan.h"

#include <cstdint>
#include <vector>

// A chunk as the caller names it: its number, or its type (the first chunk
// of that type, or with `all` every one).
struct ChunkName {
    bool by_number;
    std::uint64_t number;
    std::uint8_t type[4];
};

PlanResult plan_remove(const ChunkSource& file, const std::vector<ChunkName>& names, bool all, EditPlan& plan);
