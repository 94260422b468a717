#include "png/edit/remove_plan.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>
#include <unordered_map>

namespace {

// The names by what the walk looks up: a number, or a type. Each chunk is
// looked up once, each name matched once, whatever their counts.
struct NameIndex {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_number;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_type;
    std::vector<bool> matched;
};

NameIndex index_names(const std::vector<ChunkName>& names)
{
    NameIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].by_number)
            index.by_number[names[i].number].push_back(i);
        else
            index.by_type[type_number(names[i].type)].push_back(i);
    }
    index.matched.assign(names.size(), false);
    return index;
}

// Marks the names in `list` matched; true when there is any.
bool match(NameIndex& index, const std::vector<std::size_t>& list)
{
    for (const std::size_t name : list)
        index.matched[name] = true;
    return !list.empty();
}

// Whether the walk's chunk is named: by its number, or by its type (without
// `all`, a type names its first chunk only, and is forgotten then). What goes
// is added to `drops` as the names say it, never one entry per chunk of a
// type: a file may have millions.
bool named(NameIndex& index, const WalkChunk& chunk, bool all, DropRule& drops)
{
    bool found = false;
    const auto number = index.by_number.find(chunk.index);
    if (number != index.by_number.end() && match(index, number->second)) {
        drops.numbers.insert(chunk.index);
        found = true;
    }
    const std::uint32_t type_key = type_number(chunk.type);
    const auto type = index.by_type.find(type_key);
    if (type != index.by_type.end()) {
        // Its names are marked once: with --all the type stays for the chunks that follow.
        match(index, type->second);
        type->second.clear();
        found = true;
        if (all) {
            drops.every_of_type.insert(type_key);
        } else {
            drops.numbers.insert(chunk.index);
            index.by_type.erase(type);
        }
    }
    return found;
}

}  // namespace

PlanResult plan_remove(const ChunkSource& file, const std::vector<ChunkName>& names, bool all, EditPlan& plan)
{
    plan = EditPlan{};
    plan.end = file.size;
    NameIndex index = index_names(names);
    ChunkWalk walk;
    const PlanResult started = start_plan_walk(walk, file);
    if (started != PlanResult::planned)
        return started;
    bool credentials_held = false;
    bool credentials_removed = false;
    // A critical chunk is told rather than a chunk of an animation, whichever comes first.
    WalkChunk critical = {};
    WalkChunk animation = {};
    critical.index = kNoChunk;
    animation.index = kNoChunk;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const bool credentials = seals_file(chunk.type);
        credentials_held = credentials_held || credentials;
        if (!named(index, chunk, all, plan.drops))
            continue;
        count_removed(plan, chunk);
        credentials_removed = credentials_removed || credentials;
        if (critical.index == kNoChunk && is_critical(chunk.type))
            critical = chunk;
        else if (animation.index == kNoChunk && is_animation_chunk(chunk.type))
            animation = chunk;
    }
    if (walk.failed)
        return PlanResult::read_failed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (index.matched[i])
            continue;
        // With --all, a type asks for every chunk of it, and none is an
        // answer; a number or a first chunk the file lacks is a mistake.
        if (all && !names[i].by_number) {
            plan.notices.push_back(Notice{NoticeCode::none_of_type, i});
            continue;
        }
        // The first name the file lacks is the one to tell; nothing else matters then.
        add_refusal(plan, RefusalCode::no_such_chunk).operand = i;
        return PlanResult::planned;
    }
    if (critical.index != kNoChunk)
        add_refusal(plan, RefusalCode::removes_critical, critical.type, critical.index);
    else if (animation.index != kNoChunk)
        add_refusal(plan, RefusalCode::removes_animation, animation.type, animation.index);
    if (credentials_held && !credentials_removed)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);
    plan.changes = plan.removed_chunks > 0;
    return PlanResult::planned;
}
