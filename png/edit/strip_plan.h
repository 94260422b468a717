// strip's plan: what a file holds besides its image, removed by policy.
// By default every ancillary chunk goes but those that change how the image
// looks or plays (chunk_rules.h: kept_by_strip), and so do the bytes after
// IEND; --keep keeps more types, --only removes those types and nothing else.
// Critical chunks never go, and the image data is never touched.
#pragma once

#include "png/edit/edit_plan.h"

#include <cstdint>
#include <vector>

struct StripPolicy {
    bool only_mode = false;                        // --only: these types and nothing else
    std::vector<std::uint32_t> types;              // --keep or --only (type_number)
};

// The refusals the policy brings whatever the file: a critical type named
// (never removed), and with --only a chunk of an animation (--force lifts
// it). Adds them to `plan`; true when there is one.
bool refuse_strip_policy(const StripPolicy& policy, EditPlan& plan);

PlanResult plan_strip(const ChunkSource& file, const StripPolicy& policy, EditPlan& plan);
