/*
 * Turns a finished EditPlan into the exact output, one step at a time, and holds the helpers that
 * every planner shares: refusals, removal counts and the drop rule. begin_edit_steps starts a
 * second walk of the file. next_edit_step hands out queued steps and calls decide whenever the
 * queue runs dry. decide reads one walked chunk per call and queues the copy before it, the added
 * chunks in front of it, and its drop or new CRC. `copied` marks how much of the original has been
 * written or skipped. next_added and next_crc move forward only, so plan.added and plan.new_crcs
 * are read in offset order.
 */
#include "png/edit/edit_plan.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/text_chunk.h"

#include <cstring>

namespace {

// The five codes that mean the request has no place in the file stay refused. Every other code
// falls to default and is lifted by --force.
bool lifted_by_force(RefusalCode code)
{
    switch (code) {
    case RefusalCode::before_ihdr:
    case RefusalCode::after_iend:
    case RefusalCode::no_such_chunk:
    case RefusalCode::no_idat:
    case RefusalCode::critical_never_removed:
        return false;
    default:
        return true;
    }
}

// The planned chunks that go in front of the chunk at `offset`.
bool added_here(const EditSteps& steps, std::uint64_t offset)
{
    // Only the next unwritten added chunk is looked at, so this relies on plan.added being in
    // output order.
    return steps.next_added < steps.plan->added.size() && steps.plan->added[steps.next_added].before == offset;
}

bool drops_nothing(const DropRule& rule)
{
    // When true, decide never walks: the offsets of the added chunks alone decide the output.
    return rule.numbers.empty() && rule.every_of_type.empty() && !rule.strip_default && rule.keywords.empty();
}

void queue(EditSteps& steps, const EditStep& step)
{
    // Empty copies are never handed out.
    if (step.kind == EditStepKind::copy && step.length == 0)
        return;
    // One decide call queues at most copy, chunk, copy and crc, which is four steps, the size of
    // queued.
    steps.queued[steps.queued_count++] = step;
}

// The original from where the output stands up to `offset`.
void queue_copy_to(EditSteps& steps, std::uint64_t offset)
{
    // A target at or behind `copied` queues nothing. This keeps a chunk already skipped from being
    // copied on a later visit.
    if (offset <= steps.copied)
        return;
    queue(steps, EditStep{EditStepKind::copy, steps.copied, offset - steps.copied, nullptr, nullptr});
    steps.copied = offset;
}

// Decides the steps that the next chunk of the walk brings (or the end of
// the walk): the original up to it when something changes there, the new
// chunks in front of it, and whether it stays.
void decide(EditSteps& steps)
{
    const EditPlan& plan = *steps.plan;
    // Each call starts from an empty queue; next_edit_step calls it only once the previous queue
    // is drained.
    steps.queued_count = 0;
    steps.queued_at = 0;
    // Without drops or new CRCs, each call emits one added chunk with the copy up to it, then a
    // final copy up to plan.end.
    if (drops_nothing(plan.drops) && plan.new_crcs.empty()) {
        // Nothing goes: no chunk need be walked, the new chunks' offsets say it all.
        if (steps.next_added < plan.added.size()) {
            const PlannedChunk& added = plan.added[steps.next_added++];
            queue_copy_to(steps, added.before);
            queue(steps, EditStep{EditStepKind::chunk, 0, 0, &added, nullptr});
            return;
        }
        queue_copy_to(steps, plan.end);
        steps.finished = true;
        return;
    }
    WalkChunk chunk;
    // The walk counts as over once it has ended, failed, or reached a chunk at or past plan.end
    // (for strip, whatever follows IEND).
    if (steps.walked || !next_walk_chunk(steps.walk, chunk) || chunk.offset >= plan.end) {
        // A walk failure is taken over once, on the call that ends the walk.
        if (!steps.walked)
            steps.failed = steps.walk.failed;
        steps.walked = true;
        if (steps.failed) {
            steps.finished = true;
            return;
        }
        // The new chunks whose chunk is not there: at the end of the walk.
        if (steps.next_added < plan.added.size()) {
            // Added chunks with no chunk at their offset go where the walk stopped, but never past
            // plan.end. Each later call places one more of them.
            const std::uint64_t at = steps.walk.next < plan.end ? steps.walk.next : plan.end;
            queue_copy_to(steps, at);
            queue(steps, EditStep{EditStepKind::chunk, 0, 0, &plan.added[steps.next_added++], nullptr});
            return;
        }
        queue_copy_to(steps, plan.end);
        steps.finished = true;
        return;
    }
    bool source_failed = false;
    // The keyword rule may read from the source, which is the only read here that can fail.
    bool drops = drop_rule_drops(plan.drops, chunk, steps.source, source_failed);
    if (source_failed) {
        steps.failed = true;
        steps.walked = true;
        steps.finished = true;
        return;
    }
    const std::uint64_t chunk_end = chunk.offset + kChunkOverhead + chunk.length;
    if (added_here(steps, chunk.offset)) {
        queue_copy_to(steps, chunk.offset);
        // One at a time: the walk stays on this chunk until its new chunks are out.
        const PlannedChunk& added = plan.added[steps.next_added++];
        queue(steps, EditStep{EditStepKind::chunk, 0, 0, &added, nullptr});
        // A replacing chunk drops the chunk it stands in front of, even when no rule does.
        drops = drops || added.replaces;
        if (added_here(steps, chunk.offset)) {
            // More go in front of this same chunk: come back to it.
            resume_walk(steps.walk, steps.source, chunk.offset, chunk.index);
            if (drops)
                steps.copied = chunk_end;  // skipped over now; the next visit finds nothing to copy
            return;
        }
    }
    // Skips new CRCs for chunks that lie behind this one, such as chunks the walk passed as
    // dropped.
    while (steps.next_crc < plan.new_crcs.size() && plan.new_crcs[steps.next_crc].offset < chunk.offset)
        ++steps.next_crc;
    const bool new_crc = steps.next_crc < plan.new_crcs.size() && plan.new_crcs[steps.next_crc].offset == chunk.offset;
    // A chunk that neither drops nor takes a new CRC queues nothing. It is copied later, as part
    // of a longer run, by the next queue_copy_to. A drop wins over a new CRC.
    if (drops) {
        queue_copy_to(steps, chunk.offset);
        steps.copied = chunk_end;
    } else if (new_crc) {
        // Copies the chunk up to chunk_end - 4, which is its length, type and data, then writes
        // the four new CRC bytes in place of the old ones.
        queue_copy_to(steps, chunk_end - 4);
        queue(steps, EditStep{EditStepKind::crc, 0, 4, nullptr, plan.new_crcs[steps.next_crc].crc});
        steps.copied = chunk_end;
    }
}

}  // namespace

// A value outside the enum gets the empty string.
const char* refusal_code_name(RefusalCode code)
{
    switch (code) {
    case RefusalCode::before_ihdr:
        return "before_ihdr";
    case RefusalCode::after_iend:
        return "after_iend";
    case RefusalCode::no_such_chunk:
        return "no_such_chunk";
    case RefusalCode::no_idat:
        return "no_idat";
    case RefusalCode::critical_never_removed:
        return "critical_never_removed";
    case RefusalCode::type_not_letters:
        return "type_not_letters";
    case RefusalCode::type_critical:
        return "type_critical";
    case RefusalCode::type_reserved:
        return "type_reserved";
    case RefusalCode::second_copy:
        return "second_copy";
    case RefusalCode::splits_idat:
        return "splits_idat";
    case RefusalCode::breaks_order:
        return "breaks_order";
    case RefusalCode::invalid_result:
        return "invalid_result";
    case RefusalCode::removes_critical:
        return "removes_critical";
    case RefusalCode::removes_animation:
        return "removes_animation";
    case RefusalCode::content_credentials:
        return "content_credentials";
    case RefusalCode::text_too_large_for_readers:
        return "text_too_large_for_readers";
    case RefusalCode::texts_too_large_for_readers:
        return "texts_too_large_for_readers";
    }
    return "";
}

// Maps the walk's start onto PlanResult; only a PNG signature lets planning go on.
PlanResult start_plan_walk(ChunkWalk& walk, const ChunkSource& file)
{
    switch (start_walk(walk, file)) {
    case WalkStart::not_png:
        return PlanResult::not_png;
    case WalkStart::read_failed:
        return PlanResult::read_failed;
    case WalkStart::png:
        break;
    }
    return PlanResult::planned;
}

bool plan_allowed(const EditPlan& plan, bool force)
{
    return stopping_refusal(plan, force) == nullptr;
}

// Refusals are looked at in order, so the first one --force does not lift is the one reported.
const Refusal* stopping_refusal(const EditPlan& plan, bool force)
{
    for (const Refusal& refusal : plan.refusals)
        if (!(force && refusal.force_lifts))
            return &refusal;
    return nullptr;
}

// The refusal is zero-initialized, so operand, problem and values stay zero unless the caller sets
// them on the returned reference.
Refusal& add_refusal(EditPlan& plan, RefusalCode code, const std::uint8_t type[4], std::uint64_t chunk)
{
    Refusal refusal = {};
    refusal.code = code;
    refusal.force_lifts = lifted_by_force(code);
    if (type != nullptr)
        for (int i = 0; i < 4; ++i)
            refusal.type[i] = type[i];
    refusal.chunk = chunk;
    plan.refusals.push_back(refusal);
    return plan.refusals.back();
}

// Counts the whole chunk, with its length, type and CRC fields. The first kMostRemovedTypes
// distinct types get their own entry. A chunk of any further new type only adds to removed_other,
// while chunks of a type already named keep counting there.
void count_removed(EditPlan& plan, const WalkChunk& chunk)
{
    ++plan.removed_chunks;
    plan.removed_bytes += std::uint64_t{chunk.length} + kChunkOverhead;
    for (RemovedType& removed : plan.removed_types)
        if (std::memcmp(removed.type, chunk.type, 4) == 0) {
            ++removed.count;
            return;
        }
    if (plan.removed_types.size() == kMostRemovedTypes) {
        ++plan.removed_other;
        return;
    }
    RemovedType removed = {};
    std::memcpy(removed.type, chunk.type, 4);
    removed.count = 1;
    plan.removed_types.push_back(removed);
}

std::uint32_t type_number(const std::uint8_t type[4])
{
    return load_be32(type);
}

// Cheap checks run first: number, whole type, then strip's default. A chunk's keyword is read only
// when keywords are named and the chunk is a text type.
bool drop_rule_drops(const DropRule& rule, const WalkChunk& chunk, const ChunkSource& source,
                     bool& source_failed)
{
    source_failed = false;
    if (rule.numbers.count(chunk.index) != 0)
        return true;
    const std::uint32_t type = type_number(chunk.type);
    if (rule.every_of_type.count(type) != 0)
        return true;
    if (rule.strip_default && !kept_by_strip(chunk.type) && rule.kept_types.count(type) == 0)
        return true;
    if (rule.keywords.empty() || text_chunk_type(chunk.type) == TextChunkType::none)
        return false;
    // The keyword and its NUL lie within the first 80 bytes, when the keyword is one at all.
    const std::size_t wanted = chunk.length < kLongestKeyword + 1 ? chunk.length : kLongestKeyword + 1;
    // A chunk with no data reads nothing; take_text_fields then gets no bytes.
    const std::uint8_t* data = wanted > 0 ? source.bytes_at(source, chunk.offset + kDataOffset, wanted) : nullptr;
    if (wanted > 0 && data == nullptr) {
        source_failed = true;
        return false;
    }
    TextFields fields;
    begin_text_fields(fields, text_chunk_type(chunk.type), false);
    take_text_fields(fields, data, wanted);
    // Still in the keyword means no NUL turned up within the bytes read.
    if (fields.part == TextPart::keyword)
        return false;  // no keyword any edit could name
    return rule.keywords.count(std::string(reinterpret_cast<const char*>(fields.keyword),
                                           static_cast<std::size_t>(fields.keyword_length))) != 0;
}

// Failing to start the walk marks the steps finished and failed, so the first next_edit_step
// returns false.
void begin_edit_steps(EditSteps& steps, const EditPlan& plan, const ChunkSource& source)
{
    steps.plan = &plan;
    steps.source = source;
    steps.copied = 0;
    steps.next_added = 0;
    steps.next_crc = 0;
    steps.queued_count = 0;
    steps.queued_at = 0;
    steps.walked = false;
    steps.finished = false;
    steps.failed = false;
    if (start_walk(steps.walk, source) != WalkStart::png) {
        steps.failed = true;
        steps.walked = true;
        steps.finished = true;
    }
}

bool next_edit_step(EditSteps& steps, EditStep& step)
{
    // A decide call may queue nothing, when the chunk stays and its copy waits, so decide runs
    // until a step is queued or the steps are finished.
    while (steps.queued_at == steps.queued_count) {
        if (steps.finished)
            return false;
        decide(steps);
    }
    step = steps.queued[steps.queued_at++];
    return true;
}
