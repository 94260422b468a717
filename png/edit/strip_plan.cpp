/*
 * Builds the edit plan for strip. plan_strip resets the plan and turns the policy into drop rules:
 * with only_mode a set of types to drop, otherwise drop by default while keeping the named types.
 * It then walks every chunk, counting the ones the rules drop, and in default mode cuts the file
 * at the end of its first IEND. refuse_strip_policy adds the refusals the policy alone causes,
 * into the same EditPlan. It must run after plan_strip, because plan_strip clears every refusal
 * already in the plan.
 */
#include "png/edit/strip_plan.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>

bool refuse_strip_policy(const StripPolicy& policy, EditPlan& plan)
{
    // Counting first lets the result report only refusals this call added, even when the plan
    // already held some.
    const std::size_t before = plan.refusals.size();
    for (const std::uint32_t number : policy.types) {
        std::uint8_t type[4];
        // Turns the type number back into its four type bytes for the type tests.
        store_be32(type, number);
        if (is_critical(type))
            add_refusal(plan, RefusalCode::critical_never_removed, type);
        else if (policy.only_mode && is_animation_chunk(type))
            add_refusal(plan, RefusalCode::removes_animation, type);
    }
    return plan.refusals.size() > before;
}

PlanResult plan_strip(const ChunkSource& file, const StripPolicy& policy, EditPlan& plan)
{
    plan = EditPlan{};
    plan.end = file.size;
    if (policy.only_mode) {
        plan.drops.every_of_type.insert(policy.types.begin(), policy.types.end());
    } else {
        plan.drops.strip_default = true;
        plan.drops.kept_types.insert(policy.types.begin(), policy.types.end());
    }
    ChunkWalk walk;
    const PlanResult started = start_plan_walk(walk, file);
    if (started != PlanResult::planned)
        return started;
    bool credentials_held = false;
    bool credentials_removed = false;
    bool iend_seen = false;
    WalkChunk chunk;
    bool unused = false;
    while (next_walk_chunk(walk, chunk)) {
        const bool credentials = seals_file(chunk.type);
        // Noted before the skip below, so a sealing chunk after IEND still counts as held.
        credentials_held = credentials_held || credentials;
        // By default everything after the first IEND goes as bytes, below.
        if (iend_seen && !policy.only_mode)
            continue;
        if (same_type(chunk.type, "IEND") && !iend_seen) {
            iend_seen = true;
            // Bytes after IEND are not part of the image; they may hold anything.
            if (!policy.only_mode)
                plan.end = chunk.offset + kChunkOverhead + chunk.length;
        }
        // Dropped chunks add to removed_bytes through count_removed; kept ones leave the plan
        // untouched.
        if (!drop_rule_drops(plan.drops, chunk, file, unused))
            continue;
        count_removed(plan, chunk);
        credentials_removed = credentials_removed || credentials;
    }
    if (walk.failed)
        return PlanResult::read_failed;
    // Trailing bytes join the removed total: for a 1200-byte file cut at 1012, 188 more bytes.
    plan.removed_bytes += file.size - plan.end;
    plan.changes = plan.removed_bytes > 0;
    // The file changes while every chunk that seals it stays, so a refusal is added; removing a
    // sealing chunk sets credentials_removed and adds none.
    if (plan.changes && credentials_held && !credentials_removed)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);
    return PlanResult::planned;
}
