/*
 * Plans set's edit in one pass over the file. The wanted values are framed as whole chunks first,
 * so that the walk can compare them. The walk then records the layout used to place new chunks and
 * notes, for each type, how many chunks the file holds and whether the first is byte for byte the
 * wanted one. A pass over the types then decides for each one: drop every chunk of it, leave the
 * file as it is, write the new chunk in the first one's place, or place it where placement.h
 * allows. Refusals go into the plan, which is still returned as planned.
 */
#include "png/edit/set_plan.h"

#include "png/chunk_builder.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/crc32.h"
#include "png/edit/chunk_layout.h"
#include "png/edit/placement.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// cHRM's field order: white point x and y, then red, green and blue, each x then y.
const Chromaticities kSrgbChromaticities = {{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}};

namespace {

// The types set writes, in the order new ones go out where several share a place.
enum SetType : std::size_t { kGamma, kChromaticities, kIntent, kPhysical, kTime, kSetTypes };
// Indexed by SetType, so a chunk's index here is also its slot in the Wanted, Held and
// PlannedChunk arrays.
const char* const kTypeNames[kSetTypes] = {"gAMA", "cHRM", "sRGB", "pHYs", "tIME"};

struct Wanted {
    // A new chunk of this type, holding `data`, is to be written.
    bool write = false;
    // Every chunk of this type in the file goes; when the file holds one, this wins over `write`.
    bool remove = false;
    std::string data;
};

// What the file holds of each type.
struct Held {
    std::uint64_t count = 0;
    WalkChunk first = {};
    bool first_same = false;  // the first holds exactly the wanted chunk, CRC and all
};

// Big-endian, as every PNG integer is.
void put32(std::string& data, std::uint32_t value)
{
    std::uint8_t bytes[4];
    store_be32(bytes, value);
    data.append(reinterpret_cast<const char*>(bytes), 4);
}

// Only gAMA, sRGB, pHYs and tIME can be removed; cHRM is only ever written, as part of the sRGB
// set.
void want_values(const SetRequest& request, Wanted (&wanted)[kSetTypes])
{
    if (request.set_gamma || request.set_intent) {
        wanted[kGamma].write = true;
        // An explicit gamma overrides the one sRGB implies.
        put32(wanted[kGamma].data, request.set_gamma ? request.gamma : kSrgbGamma);
    }
    if (request.set_intent) {
        wanted[kChromaticities].write = true;
        for (std::uint32_t value : kSrgbChromaticities.values)
            put32(wanted[kChromaticities].data, value);
        wanted[kIntent].write = true;
        wanted[kIntent].data.push_back(static_cast<char>(request.intent));
    }
    if (request.set_physical) {
        wanted[kPhysical].write = true;
        put32(wanted[kPhysical].data, request.physical.x);
        put32(wanted[kPhysical].data, request.physical.y);
        // pHYs data is 9 bytes: x, y, then the one-byte unit.
        wanted[kPhysical].data.push_back(static_cast<char>(request.physical.unit));
    }
    if (request.set_time) {
        const TimeStamp& t = request.time;
        std::string& d = wanted[kTime].data;
        wanted[kTime].write = true;
        // tIME data is 7 bytes: the two-byte year high byte first, then month, day, hour, minute
        // and second.
        d.push_back(static_cast<char>(t.year >> 8));
        d.push_back(static_cast<char>(t.year & 0xFF));
        for (std::uint8_t field : {t.month, t.day, t.hour, t.minute, t.second})
            d.push_back(static_cast<char>(field));
    }
    wanted[kGamma].remove = request.remove_gamma;
    wanted[kIntent].remove = request.remove_intent;
    wanted[kPhysical].remove = request.remove_physical;
    wanted[kTime].remove = request.remove_time;
}

std::size_t set_type_of(const std::uint8_t type[4])
{
    for (std::size_t i = 0; i < kSetTypes; ++i)
        if (same_type(type, kTypeNames[i]))
            return i;
    // kSetTypes means a type set does not write, which the walk skips.
    return kSetTypes;
}

// The new chunk framed: header, data, CRC, as the file would hold it.
PlannedChunk framed(std::size_t which, const std::string& data)
{
    PlannedChunk chunk = {};
    const auto* type = reinterpret_cast<const std::uint8_t*>(kTypeNames[which]);
    const auto length = static_cast<std::uint32_t>(data.size());
    build_chunk_header(chunk.header, length, type);
    chunk.head = data;
    // The CRC covers the type and the data but not the length.
    std::uint32_t crc = start_chunk_crc(type);
    crc = crc32_update(crc, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    store_be32(chunk.crc, crc);
    return chunk;
}

// True when the chunk at `chunk` is byte for byte `wanted`. False too when it could not be read.
bool holds_chunk(const ChunkSource& file, const WalkChunk& chunk, const PlannedChunk& wanted, bool& failed)
{
    // Comparing lengths first keeps the read below from covering bytes past this chunk.
    if (chunk.length != wanted.head.size())
        return false;
    const std::size_t size = kChunkOverhead + wanted.head.size();
    const std::uint8_t* bytes = file.bytes_at(file, chunk.offset, size);
    if (bytes == nullptr) {
        failed = true;
        return false;
    }
    // The stored CRC is compared too, so a chunk with the right data but a bad CRC counts as
    // different and is rewritten.
    return std::memcmp(bytes, wanted.header, 8) == 0 &&
           std::memcmp(bytes + 8, wanted.head.data(), wanted.head.size()) == 0 &&
           std::memcmp(bytes + 8 + wanted.head.size(), wanted.crc, 4) == 0;
}

}  // namespace

PlanResult plan_set(const ChunkSource& file, const SetRequest& request, EditPlan& plan)
{
    // Starting from an empty plan, so nothing from an earlier use of `plan` carries over.
    plan = EditPlan{};
    Wanted wanted[kSetTypes];
    want_values(request, wanted);
    PlannedChunk chunks[kSetTypes];
    for (std::size_t i = 0; i < kSetTypes; ++i)
        if (wanted[i].write)
            chunks[i] = framed(i, wanted[i].data);

    // One walk: the layout for new chunks' places, and the chunks of each type.
    ChunkWalk walk;
    const PlanResult started = start_plan_walk(walk, file);
    if (started != PlanResult::planned)
        return started;
    ChunkLayout layout;
    Held held[kSetTypes];
    WalkChunk chunk;
    bool failed = false;
    bool has_profile = false;  // an iCCP, whose colour space a new sRGB would contradict
    while (next_walk_chunk(walk, chunk)) {
        note_chunk(layout, chunk);
        has_profile = has_profile || same_type(chunk.type, "iCCP");
        const std::size_t which = set_type_of(chunk.type);
        if (which == kSetTypes)
            continue;
        Held& h = held[which];
        // Only the first chunk of a type is compared; it is the one a replacement takes the place
        // of.
        if (h.count++ == 0) {
            h.first = chunk;
            h.first_same = wanted[which].write && holds_chunk(file, chunk, chunks[which], failed);
            if (failed)
                return PlanResult::read_failed;
        }
        if (wanted[which].remove) {
            ++plan.removed_chunks;
            plan.removed_bytes += kChunkOverhead + chunk.length;
        }
    }
    // The walk's end is the place a chunk goes when placement puts it at the end.
    layout.stop = walk.next;
    if (walk.failed)
        return PlanResult::read_failed;

    for (std::size_t i = 0; i < kSetTypes; ++i) {
        const auto* type = reinterpret_cast<const std::uint8_t*>(kTypeNames[i]);
        const Held& h = held[i];
        if (wanted[i].remove && h.count > 0) {
            plan.drops.every_of_type.insert(type_number(type));
            plan.changes = true;
            continue;
        }
        // The one chunk of the type already says this: nothing to write.
        if (!wanted[i].write || (h.count == 1 && h.first_same))
            continue;
        plan.changes = true;
        PlannedChunk& added = chunks[i];
        if (h.count > 0) {
            added.replaces = true;
            added.before = h.first.offset;
            // Every chunk of the type, the first included, is dropped; the new one stands where
            // the first was.
            plan.drops.every_of_type.insert(type_number(type));
        } else {
            Placement place = {0, false, 0};
            const PlaceVerdict verdict = place_new_chunk(layout, type, Where::automatic, 0, place);
            if (verdict != PlaceVerdict::fits) {
                // Only a file already out of order leaves no place the standard allows.
                add_refusal(plan, RefusalCode::breaks_order, type);
            }
            // A refused placement still gets a place, so the plan stays whole alongside its
            // refusal.
            added.before = place.at_stop ? layout.stop : place.offset;
        }
        plan.added.push_back(added);
    }
    // Check warns of both: readers take sRGB and ignore the profile the file was made with.
    if (has_profile && request.set_intent && !(held[kIntent].count == 1 && held[kIntent].first_same)) {
        Refusal& refusal = add_refusal(plan, RefusalCode::invalid_result,
                                       reinterpret_cast<const std::uint8_t*>(kTypeNames[kIntent]));
        refusal.problem = ProblemCode::srgb_with_iccp;
    }
    // Stable, so chunks going before the same offset keep SetType order.
    std::stable_sort(plan.added.begin(), plan.added.end(),
                     [](const PlannedChunk& a, const PlannedChunk& b) { return a.before < b.before; });
    plan.end = file.size;
    // Credentials refuse only a plan that changes something.
    if (plan.changes && layout.has_credentials)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);
    return PlanResult::planned;
}
