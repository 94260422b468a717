/*
 * Plans the insertion of the caller's DATA as one new chunk. plan_insert refuses a bad type, then
 * walks the file with read_layout for its layout and animation numbers, and asks place_new_chunk
 * for the offset. For known types, a second walk gathers what check would know at that place, and
 * the chunk is judged as check would judge it. For acTL, fcTL and fdAT, a walk through the
 * sequence chunks tests the animation rules. Each broken rule becomes a refusal and planning goes
 * on. Only read failures, or having no place at all, end it early.
 */
#include "png/edit/insert_plan.h"

#include "png/check/check_contents.h"
#include "png/check/chunk_check.h"
#include "png/chunk_builder.h"
#include "png/chunk_fields.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/text_chunk.h"

#include <cstring>

namespace {

// What the walk of the file learns beyond its layout: the animation's numbers.
struct FileFacts {
    ChunkLayout layout;
    std::uint32_t frames_declared = 0;  // the first acTL's count
    bool sequence_whole = true;         // the fcTL and fdAT numbers count from 0 without a gap
};

// counted_type and wanted are set before the walk so that note_chunk counts the new type and
// records the offset of the requested chunk.
bool read_layout(const ChunkSource& file, const std::uint8_t type[4], std::uint64_t wanted, FileFacts& facts,
                 PlanResult& result)
{
    ChunkWalk walk;
    result = start_plan_walk(walk, file);
    if (result != PlanResult::planned)
        return false;
    ChunkLayout& layout = facts.layout;
    std::memcpy(layout.counted_type, type, kTypeSize);
    layout.wanted = wanted;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const bool first_actl = same_type(chunk.type, "acTL") && layout.actl == kNoChunk;
        const bool sequence = same_type(chunk.type, "fcTL") || same_type(chunk.type, "fdAT");
        // Taken before note_chunk counts this chunk, so it is the number this chunk must carry.
        // The third fcTL or fdAT must carry 2.
        const std::uint64_t sequence_at = layout.sequence_chunks;
        note_chunk(layout, chunk);
        // acTL's count and the sequence numbers: the first four bytes.
        if ((first_actl || sequence) && chunk.length >= 4) {
            const std::uint8_t* data = file.bytes_at(file, chunk.offset + kDataOffset, 4);
            if (data == nullptr) {
                result = PlanResult::read_failed;
                return false;
            }
            if (first_actl)
                facts.frames_declared = load_be32(data);
            else
                facts.sequence_whole = facts.sequence_whole && load_be32(data) == sequence_at;
        } else if (sequence) {
            facts.sequence_whole = false;
        }
    }
    // Where a new chunk goes when its placement is at_stop.
    layout.stop = walk.next;
    // A walk that failed part-way would leave the layout short, so planning stops.
    if (walk.failed) {
        result = PlanResult::read_failed;
        return false;
    }
    return true;
}

// What check knows of the image where the new chunk stands, as it learns it
// from the chunks before (the first IHDR, the first PLTE, the names of
// sPLT); and, when `names_wanted`, the names of the sPLT chunks after it,
// each with its number.
bool read_image_facts(const ChunkSource& file, const Placement& place, bool names_wanted, ImageFacts& facts,
                      std::vector<std::pair<std::string, std::uint64_t>>& names_after)
{
    ChunkWalk walk;
    if (start_walk(walk, file) != WalkStart::png)
        return false;
    bool ihdr_seen = false;
    ProblemList ignored;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        // at_stop places the new chunk after every walked chunk, so all of them stand before it.
        const bool before = place.at_stop || chunk.index < place.index;
        const bool first_ihdr = same_type(chunk.type, "IHDR") && !ihdr_seen;
        const bool first_plte = same_type(chunk.type, "PLTE") && !facts.plte_seen;
        const bool palette = same_type(chunk.type, "sPLT");
        ihdr_seen = ihdr_seen || same_type(chunk.type, "IHDR");
        // Past the place only sPLT names matter, and only when they are asked for.
        if (!before && !names_wanted)
            break;
        if (!before && !palette)
            continue;
        std::size_t wanted = 0;
        // IHDR is read only at its exact length, and only its first copy.
        if (first_ihdr && chunk.length == kImageHeaderLength)
            wanted = kImageHeaderLength;
        else if (palette)
            wanted = chunk.length < kLongestKeyword + 1 ? chunk.length : kLongestKeyword + 1;
        const std::uint8_t* data = nullptr;
        if (wanted > 0 && (data = file.bytes_at(file, chunk.offset + kDataOffset, wanted)) == nullptr)
            return false;
        if (first_ihdr && before && data != nullptr) {
            check_chunk_contents(chunk, data, wanted, false, facts, ignored);
        } else if (first_plte && before) {
            check_chunk_contents(chunk, nullptr, 0, false, facts, ignored);
        } else if (palette) {
            LeadingName name;
            // An sPLT without a readable name is skipped.
            if (!read_leading_name(data, wanted, name))
                continue;
            auto& names = before ? facts.palette_names : names_after;
            // At most kMostPaletteNames names are kept on each side.
            if (names.size() < kMostPaletteNames)
                names.emplace_back(std::string(reinterpret_cast<const char*>(name.name), name.length), chunk.index);
        }
    }
    return !walk.failed;
}

// Adds one refusal for any verdict other than fits, named by the type.
void refuse_place(PlaceVerdict verdict, const std::uint8_t type[4], EditPlan& plan)
{
    switch (verdict) {
    case PlaceVerdict::fits:
        break;
    case PlaceVerdict::before_ihdr:
        add_refusal(plan, RefusalCode::before_ihdr, type);
        break;
    case PlaceVerdict::no_such_chunk:
        add_refusal(plan, RefusalCode::no_such_chunk, type);
        break;
    case PlaceVerdict::after_iend:
        add_refusal(plan, RefusalCode::after_iend, type);
        break;
    case PlaceVerdict::no_idat:
        add_refusal(plan, RefusalCode::no_idat, type);
        break;
    case PlaceVerdict::second_copy:
        add_refusal(plan, RefusalCode::second_copy, type);
        break;
    case PlaceVerdict::splits_idat:
        add_refusal(plan, RefusalCode::splits_idat, type);
        break;
    case PlaceVerdict::breaks_order:
        add_refusal(plan, RefusalCode::breaks_order, type);
        break;
    }
}

// The values fill refusal.values from the front, and the rest keep the zeros of add_refusal.
void refuse_result(EditPlan& plan, const std::uint8_t type[4], std::uint64_t chunk, ProblemCode problem,
                   std::initializer_list<std::uint64_t> values)
{
    Refusal& refusal = add_refusal(plan, RefusalCode::invalid_result, type, chunk);
    refusal.problem = problem;
    std::size_t i = 0;
    for (const std::uint64_t value : values)
        refusal.values[i++] = value;
}

// Where the new chunk stands among the fcTL and fdAT chunks.
struct SequencePlace {
    std::uint64_t before = 0;               // fcTL and fdAT chunks in front of it
    std::uint64_t next = kNoChunk;          // the first of them after it
    bool frame_after_idat = false;          // the last fcTL in front of it follows the first IDAT
    bool next_is_frame_data = false;        // the chunk it goes in front of is an fdAT
    std::uint64_t previous_frame = kNoChunk;  // an fcTL just in front of it
};

// Counts the fcTL and fdAT chunks before the place, then stops at the first of them at or after
// it.
bool find_sequence_place(const ChunkSource& file, const ChunkLayout& layout, const Placement& place,
                         SequencePlace& found)
{
    ChunkWalk walk;
    if (start_walk(walk, file) != WalkStart::png)
        return false;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const bool frame = same_type(chunk.type, "fcTL");
        const bool sequence = frame || same_type(chunk.type, "fdAT");
        if (!place.at_stop && chunk.index >= place.index) {
            // The chunk the new one goes in front of.
            if (chunk.index == place.index)
                found.next_is_frame_data = same_type(chunk.type, "fdAT");
            if (sequence) {
                found.next = chunk.index;
                break;
            }
            continue;
        }
        if (sequence)
            ++found.before;
        // Overwritten at each fcTL, so it tells about the last fcTL before the place.
        if (frame)
            found.frame_after_idat = layout.first_idat != kNoChunk && chunk.index > layout.first_idat;
        // Cleared by every chunk except an fcTL right before the place. With place 7 and an fcTL
        // at 6 it is 6; any other chunk at 6 gives kNoChunk.
        found.previous_frame = frame && chunk.index + 1 == place.index ? chunk.index : kNoChunk;
    }
    return !walk.failed;
}

// The animation's rules that a new acTL, fcTL or fdAT can break, each only
// where the file kept it before: acTL's count against the fcTL chunks, the
// sequence numbers they share with fdAT, each frame's data.
bool refuse_animation(const ChunkSource& file, const ChunkSource& data, const std::uint8_t type[4],
                      std::uint32_t length, const FileFacts& facts, const Placement& place, EditPlan& plan)
{
    const ChunkLayout& layout = facts.layout;
    const bool frame = same_type(type, "fcTL");
    if (same_type(type, "acTL")) {
        // Only an acTL of 8 bytes has its count read; other lengths are judged by check already.
        const std::uint8_t* bytes = length == 8 ? data.bytes_at(data, 0, 8) : nullptr;
        if (length == 8 && bytes == nullptr)
            return false;
        // A second acTL is refused already; a count of 0 is its own error.
        const std::uint32_t frames = bytes != nullptr ? load_be32(bytes) : 0;
        // Only when the file had no acTL: a count of 3 with two fcTL chunks is refused with {3,
        // 2}.
        if (layout.actl == kNoChunk && frames != 0 && frames != layout.frame_controls)
            refuse_result(plan, type, kNoChunk, ProblemCode::frame_count_mismatch, {frames, layout.frame_controls});
        return true;
    }
    if (!frame && !same_type(type, "fdAT"))
        return true;
    if (length < 4)
        return true;  // its length is refused already
    const std::uint8_t* bytes = data.bytes_at(data, 0, 4);
    if (bytes == nullptr)
        return false;
    const std::uint32_t number = load_be32(bytes);
    SequencePlace at;
    if (!find_sequence_place(file, layout, place, at))
        return false;
    // Refused only when the file had no sequence chunks; otherwise it broke this rule already.
    if (layout.actl == kNoChunk) {
        if (layout.sequence_chunks == 0)
            refuse_result(plan, type, kNoChunk, ProblemCode::animation_without_actl, {});
    } else if (frame) {
        const std::uint32_t declared = facts.frames_declared;
        // Refused only when the file's count matched: with a declared 2 and two fcTL chunks, a new
        // fcTL gives {2, 3}.
        const bool matched = declared == 0 || declared == layout.frame_controls;
        if (matched && declared != 0)
            refuse_result(plan, type, layout.actl, ProblemCode::frame_count_mismatch,
                          {declared, layout.frame_controls + 1});
    }
    // Only a sequence that was whole is checked. The number must equal the sequence chunks before
    // the place, so two before means 2. If it does and one follows, that chunk's number is now one
    // too low.
    if (facts.sequence_whole) {
        if (number != at.before)
            refuse_result(plan, type, kNoChunk, ProblemCode::sequence_number_invalid, {number, at.before});
        else if (at.next != kNoChunk)
            refuse_result(plan, type, at.next, ProblemCode::sequence_number_invalid, {at.before, at.before + 1});
    }
    // at_stop counts as after the first IDAT, since the new chunk then follows every chunk.
    const bool after_idat = layout.first_idat != kNoChunk && (place.at_stop || place.index > layout.first_idat);
    // An fcTL after the first IDAT needs an fdAT right behind it. Going in front of an fdAT
    // instead takes that fdAT from an fcTL just before it.
    if (frame && after_idat) {
        if (!at.next_is_frame_data)
            refuse_result(plan, type, kNoChunk, ProblemCode::frame_data_missing, {});
        else if (at.previous_frame != kNoChunk)
            refuse_result(plan, type, at.previous_frame, ProblemCode::frame_data_missing, {});
    }
    // An fdAT needs the last fcTL before it to follow the first IDAT.
    if (!frame && !at.frame_after_idat)
        refuse_result(plan, type, kNoChunk, ProblemCode::frame_data_without_control, {});
    return true;
}

}  // namespace

// Adds at most one refusal, the first check that fails, and returns true when it added one.
bool refuse_new_type(const std::uint8_t type[4], EditPlan& plan)
{
    if (!has_letter_bytes(type))
        add_refusal(plan, RefusalCode::type_not_letters, type);
    else if (is_critical(type))
        add_refusal(plan, RefusalCode::type_critical, type);
    else if (has_reserved_bit(type))
        add_refusal(plan, RefusalCode::type_reserved, type);
    else
        return false;
    return true;
}

PlanResult plan_insert(const ChunkSource& file, const ChunkSource& data, const InsertRequest& request,
                       EditPlan& plan)
{
    // The plan starts empty, so nothing from an earlier use remains.
    plan = EditPlan{};
    const std::uint8_t* type = request.type;
    const auto length = static_cast<std::uint32_t>(data.size);
    // A type refusal does not stop planning. The later refusals still gather, so --force can be
    // weighed against all of them.
    refuse_new_type(type, plan);
    FileFacts facts;
    PlanResult result = PlanResult::planned;
    if (!read_layout(file, type, request.number, facts, result))
        return result;
    const ChunkLayout& layout = facts.layout;
    Placement place = {0, false, 0};
    const PlaceVerdict verdict = place_new_chunk(layout, type, request.where, request.number, place);
    refuse_place(verdict, type, plan);
    // Verdicts other than these four mean no offset exists, so the plan holds the refusal and no
    // added chunk.
    if (verdict != PlaceVerdict::fits && verdict != PlaceVerdict::second_copy &&
        verdict != PlaceVerdict::splits_idat && verdict != PlaceVerdict::breaks_order)
        return PlanResult::planned;  // no place at all

    // What check would say of the chunk itself, standing there.
    if (find_known_chunk(type) != nullptr) {
        ImageFacts image{};
        std::vector<std::pair<std::string, std::uint64_t>> names_after;
        if (!read_image_facts(file, place, same_type(type, "sPLT"), image, names_after))
            return PlanResult::read_failed;
        // In front of the first IDAT when the file has none, or when the place index is at or
        // before it.
        const bool before_idat = layout.first_idat == kNoChunk || (!place.at_stop && place.index <= layout.first_idat);
        ProblemList problems;
        // False means DATA could not be read; the problems found say what check would report.
        if (!judge_new_chunk(type, length, data, NewChunkPlace{&image, before_idat}, request.most_inflated, problems))
            return PlanResult::data_read_failed;
        // Only errors refuse; warnings check would give are let through.
        for (const Problem& problem : problems.shown)
            if (problem.severity == Severity::error) {
                Refusal& refusal = add_refusal(plan, RefusalCode::invalid_result, type);
                refusal.problem = problem.code;
                std::memcpy(refusal.values, problem.values, sizeof refusal.values);
            }
        // A later sPLT of the same name would be the one check calls a repeat.
        if (same_type(type, "sPLT")) {
            // Reads the same prefix as read_image_facts, so both sides compare names taken alike.
            const std::uint8_t* head = data.bytes_at(data, 0, length < kLongestKeyword + 1 ? length : kLongestKeyword + 1);
            LeadingName name;
            if (head != nullptr && read_leading_name(head, length < kLongestKeyword + 1 ? length : kLongestKeyword + 1, name))
                for (const auto& [later, index] : names_after)
                    if (later == std::string(reinterpret_cast<const char*>(name.name), name.length)) {
                        refuse_result(plan, type, index, ProblemCode::suggested_palette_name_repeated,
                                      {place.at_stop ? layout.count : place.index});
                        break;
                    }
        }
    }
    if (!refuse_animation(file, data, type, length, facts, place, plan))
        return PlanResult::data_read_failed;
    // A file that holds caBX is refused for any change.
    if (layout.has_credentials)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);

    PlannedChunk chunk = {};
    build_chunk_header(chunk.header, length, type);
    chunk.body_is_data = true;
    chunk.body_size = length;
    // At the stop, it goes where the walk ended; otherwise it goes in front of the chunk at
    // place.offset.
    chunk.before = place.at_stop ? layout.stop : place.offset;
    plan.added.push_back(chunk);
    // The whole original is copied, including any bytes after IEND.
    plan.end = file.size;
    plan.changes = true;
    return PlanResult::planned;
}
