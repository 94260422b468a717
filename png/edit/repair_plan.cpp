#include "png/edit/repair_plan.h"

#include "png/chunk_builder.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/check/check_walk.h"
#include "png/crc32.h"
#include "png/edit/plan_output.h"

#include <algorithm>
#include <memory>

namespace {

// At most this many bytes are run through the CRC while looking for a chunk
// inside a damaged length: a crafted tail of letter-like headers cannot make
// the look-up slow.
constexpr std::uint64_t kMostSearchedCrcBytes = std::uint64_t{256} << 20;

const std::uint8_t kIendType[4] = {'I', 'E', 'N', 'D'};

struct CrcRun {
    std::uint32_t crc;
};

bool add_to_crc(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& run = *static_cast<CrcRun*>(context);
    run.crc = crc32_update(run.crc, piece, count);
    return true;
}

// The CRC of the type and `length` data bytes of the chunk at `offset`.
// False when the file could not be read.
bool compute_crc(const ChunkSource& file, std::uint64_t offset, std::uint32_t length, const std::uint8_t type[4],
                 std::uint32_t& crc)
{
    CrcRun run = {start_chunk_crc(type)};
    if (!read_source_range(file, offset + kDataOffset, length, add_to_crc, &run))
        return false;
    crc = run.crc;
    return true;
}

RepairItem item_at(std::uint64_t chunk, const std::uint8_t* type, std::uint64_t offset)
{
    RepairItem item = {};
    item.chunk = chunk;
    item.has_type = type != nullptr;
    if (type != nullptr)
        std::copy(type, type + 4, item.type);
    item.offset = offset;
    return item;
}

// True when a whole chunk with a matching CRC starts somewhere in
// [from, file.size): the sign that a length field before it is damaged,
// rather than the file cut. `ok` turns false when the file could not be read.
bool chunk_lies_in(const ChunkSource& file, std::uint64_t from, bool& ok)
{
    ok = true;
    std::uint64_t crc_budget = kMostSearchedCrcBytes;
    const std::size_t window = file.most_piece;
    std::uint64_t at = from;
    while (file.size - at >= kChunkOverhead) {
        const std::uint64_t left = file.size - at;
        const std::size_t count = left < window ? static_cast<std::size_t>(left) : window;
        const std::uint8_t* bytes = file.bytes_at(file, at, count);
        if (bytes == nullptr) {
            ok = false;
            return false;
        }
        // Every header that starts in this window and has its 8 bytes in it.
        const std::size_t last = count - kDataOffset;
        for (std::size_t i = 0; i <= last; ++i) {
            const std::uint8_t* header = bytes + i;
            if (!has_letter_bytes(header + 4))
                continue;
            const std::uint32_t length = load_be32(header);
            const std::uint64_t start = at + i;
            if (!chunk_fits_in(length, file.size - start) || length > crc_budget)
                continue;
            crc_budget -= length;
            std::uint8_t type[4] = {header[4], header[5], header[6], header[7]};
            std::uint32_t crc = 0;
            const std::uint8_t* stored = nullptr;
            if (!compute_crc(file, start, length, type, crc) ||
                (stored = file.bytes_at(file, start + kDataOffset + length, 4)) == nullptr) {
                ok = false;
                return false;
            }
            if (load_be32(stored) == crc)
                return true;
            // The reads above moved the source on: take this window again.
            bytes = file.bytes_at(file, at, count);
            if (bytes == nullptr) {
                ok = false;
                return false;
            }
        }
        if (count < window)
            break;
        at += last + 1;
    }
    return false;
}

// Whether the chunk that ends at `end` is followed by the end of the file,
// by too few bytes for a header (a cut), or by a header whose type is four
// letters: as a chunk whose length is right is. False when the file could
// not be read.
bool followed_by_a_header(const ChunkSource& file, std::uint64_t end, bool& framed)
{
    framed = true;
    if (file.size - end < kDataOffset)
        return true;
    const std::uint8_t* header = file.bytes_at(file, end, kDataOffset);
    if (header == nullptr)
        return false;
    framed = has_letter_bytes(header + 4);
    return true;
}

void append_iend(EditPlan& plan, RepairReport& report)
{
    PlannedChunk iend = {};
    build_chunk_header(iend.header, 0, kIendType);
    store_be32(iend.crc, start_chunk_crc(kIendType));
    iend.before = plan.end;
    plan.added.push_back(iend);
    report.repairs.push_back(Repair{RepairCode::iend_appended, item_at(kNoChunk, kIendType, plan.end)});
}

// The input's number of the output's chunk `number`, past the chunks dropped before it.
std::uint64_t input_chunk(const RepairReport& report, std::uint64_t number)
{
    for (const std::uint64_t dropped : report.dropped)
        if (dropped <= number)
            ++number;
    return number;
}

}  // namespace

const char* repair_code_name(RepairCode code)
{
    switch (code) {
    case RepairCode::crc_recomputed:
        return "crc_recomputed";
    case RepairCode::bad_crc_dropped:
        return "bad_crc_dropped";
    case RepairCode::after_iend_dropped:
        return "after_iend_dropped";
    case RepairCode::partial_chunk_dropped:
        return "partial_chunk_dropped";
    case RepairCode::iend_appended:
        return "iend_appended";
    }
    return "";
}

const char* unrepaired_code_name(UnrepairedCode code)
{
    switch (code) {
    case UnrepairedCode::signature_damaged:
        return "signature_damaged";
    case UnrepairedCode::no_ihdr:
        return "no_ihdr";
    case UnrepairedCode::length_damaged:
        return "length_damaged";
    }
    return "";
}

PlanResult plan_repair(const ChunkSource& file, const RepairOptions& options, EditPlan& plan, RepairReport& report)
{
    plan = EditPlan{};
    report = RepairReport{};
    plan.end = file.size;
    ChunkWalk walk;
    switch (start_walk(walk, file)) {
    case WalkStart::read_failed:
        return PlanResult::read_failed;
    case WalkStart::not_png:
        report.unrepaired.push_back(Unrepaired{UnrepairedCode::signature_damaged, item_at(kNoChunk, nullptr, 0)});
        return PlanResult::planned;
    case WalkStart::png:
        break;
    }
    bool credentials_held = false;
    bool credentials_removed = false;
    bool iend_seen = false;
    bool length_damaged = false;
    std::uint64_t iend_end = 0;
    WalkChunk chunk;
    while (!iend_seen && next_walk_chunk(walk, chunk)) {
        if (chunk.index == 0 && !same_type(chunk.type, "IHDR")) {
            // Without the image's header nothing after it can be told from noise.
            report.unrepaired.push_back(
                Unrepaired{UnrepairedCode::no_ihdr, item_at(chunk.index, chunk.type, chunk.offset)});
            return PlanResult::planned;
        }
        const bool credentials = seals_file(chunk.type);
        credentials_held = credentials_held || credentials;
        const std::uint64_t chunk_end = chunk.offset + kChunkOverhead + chunk.length;
        if (same_type(chunk.type, "IEND")) {
            iend_seen = true;
            iend_end = chunk_end;
        }
        std::uint32_t computed = 0;
        const std::uint8_t* stored = nullptr;
        if (!compute_crc(file, chunk.offset, chunk.length, chunk.type, computed) ||
            (stored = file.bytes_at(file, chunk_end - 4, 4)) == nullptr)
            return PlanResult::read_failed;
        const std::uint32_t stored_crc = load_be32(stored);
        if (stored_crc == computed)
            continue;
        // IEND's length is always 0: what follows it may be anything.
        bool framed = true;
        if (!iend_seen && !followed_by_a_header(file, chunk_end, framed))
            return PlanResult::read_failed;
        if (!framed) {
            // A bad CRC and no chunk after it: the length is what is wrong, and
            // a CRC computed over the wrong bytes would only hide that.
            report.unrepaired.push_back(
                Unrepaired{UnrepairedCode::length_damaged, item_at(chunk.index, chunk.type, chunk.offset)});
            length_damaged = true;
            break;
        }
        RepairItem item = item_at(chunk.index, chunk.type, chunk.offset);
        item.stored_crc = stored_crc;
        item.computed_crc = computed;
        // The image data and the animation are never dropped: without them the image is not the same.
        if (options.drop_bad && !is_critical(chunk.type) && !is_animation_chunk(chunk.type)) {
            plan.drops.numbers.insert(chunk.index);
            report.dropped.push_back(chunk.index);
            ++plan.removed_chunks;
            plan.removed_bytes += std::uint64_t{chunk.length} + kChunkOverhead;
            credentials_removed = credentials_removed || credentials;
            report.repairs.push_back(Repair{RepairCode::bad_crc_dropped, item});
        } else {
            NewCrc crc = {chunk.offset, {}};
            store_be32(crc.crc, computed);
            plan.new_crcs.push_back(crc);
            report.repairs.push_back(Repair{RepairCode::crc_recomputed, item});
        }
    }
    if (walk.failed)
        return PlanResult::read_failed;
    if (!iend_seen && walk.index == 0) {
        report.unrepaired.push_back(Unrepaired{UnrepairedCode::no_ihdr, item_at(kNoChunk, nullptr, walk.next)});
        return PlanResult::planned;
    }
    if (length_damaged) {
        // Nothing after the damaged length can be told apart: it stays as it is.
    } else if (iend_seen) {
        if (iend_end < file.size) {
            plan.end = iend_end;
            RepairItem item = item_at(kNoChunk, nullptr, iend_end);
            item.bytes = file.size - iend_end;
            plan.removed_bytes += item.bytes;
            report.repairs.push_back(Repair{RepairCode::after_iend_dropped, item});
        }
    } else {
        const std::uint64_t stop = walk.next;
        const std::uint64_t left = file.size - stop;
        const std::uint8_t* header = left >= kDataOffset ? file.bytes_at(file, stop, kDataOffset) : nullptr;
        if (left >= kDataOffset && header == nullptr)
            return PlanResult::read_failed;
        std::uint8_t type[4] = {};
        if (header != nullptr)
            std::copy(header + 4, header + 8, type);
        bool read = true;
        if (header != nullptr && chunk_lies_in(file, stop + kDataOffset, read)) {
            // The length is wrong, not the file short: where that chunk ends is not guessed.
            report.unrepaired.push_back(Unrepaired{UnrepairedCode::length_damaged, item_at(walk.index, type, stop)});
        } else {
            if (!read)
                return PlanResult::read_failed;
            if (left > 0) {
                plan.end = stop;
                // A header of junk names no chunk: only the place is told.
                const bool named = header != nullptr && has_letter_bytes(type);
                RepairItem item = item_at(named ? walk.index : kNoChunk, named ? type : nullptr, stop);
                item.bytes = left;
                plan.removed_bytes += left;
                report.repairs.push_back(Repair{RepairCode::partial_chunk_dropped, item});
            }
            append_iend(plan, report);
        }
    }
    plan.changes = !plan.new_crcs.empty() || !plan.added.empty() || plan.removed_bytes > 0;
    if (plan.changes && credentials_held && !credentials_removed)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);
    return PlanResult::planned;
}

bool judge_repair(const ChunkSource& file, const EditPlan& plan, const CheckSettings& settings, RepairReport& report)
{
    // Unchanged, the output is the file itself (which may not even be a PNG file).
    auto output = std::make_unique<PlanOutput>();
    if (plan.changes && !lay_out_plan_output(*output, plan, file))
        return false;
    auto validator = std::make_unique<Validator>();
    check_begin(*validator, settings);
    if (!check_datastream(*validator, plan.changes ? plan_output_source(*output) : file, file.most_piece)) {
        check_abandon(*validator);
        return false;
    }
    report.valid = check_valid(*validator, false);
    report.remaining = validator->problems;
    for (Problem& problem : report.remaining.shown) {
        if (problem.has_offset)
            problem.offset = original_offset(*output, problem.offset);
        if (problem.at_chunk)
            problem.chunk = input_chunk(report, problem.chunk);
    }
    return true;
}
