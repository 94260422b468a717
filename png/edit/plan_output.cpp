/*
 * Presents a plan's output as an ordered list of pieces, each a run of the original or bytes the
 * plan holds, and serves reads of it through a ChunkSource. lay_out_plan_output replays the plan's
 * edit steps into pieces with increasing start offsets. plan_output_source wraps the PlanOutput so
 * that output_bytes_at can find the piece holding an offset by binary search. It returns a direct
 * pointer when one piece covers the request; otherwise it copies each part into the joined buffer,
 * which the next request spanning pieces overwrites. original_offset maps output offsets back to
 * the original for reporting.
 */
#include "png/edit/plan_output.h"

#include <algorithm>
#include <cstring>

namespace {

void add_piece(PlanOutput& output, std::uint64_t length, std::uint64_t from, const std::uint8_t* bytes)
{
    // Empty pieces are skipped so every piece's start is strictly greater than the one before,
    // which piece_at's search relies on.
    if (length == 0)
        return;
    output.pieces.push_back(OutputPiece{output.size, length, from, bytes});
    output.size += length;
}

// The piece that holds `offset`, which lies inside the output.
std::size_t piece_at(const PlanOutput& output, std::uint64_t offset)
{
    // upper_bound finds the first piece starting after `offset`, so the one before it holds it:
    // with pieces at 0, 8 and 20, offset 8 gives index 2, minus 1, which is 1.
    const auto after = std::upper_bound(output.pieces.begin(), output.pieces.end(), offset,
                                        [](std::uint64_t at, const OutputPiece& piece) { return at < piece.at; });
    return static_cast<std::size_t>(after - output.pieces.begin()) - 1;
}

// `count` bytes of one piece from `offset`, which both lie inside it.
const std::uint8_t* piece_bytes(const PlanOutput& output, const OutputPiece& piece, std::uint64_t offset,
                                std::size_t count)
{
    const std::uint64_t into = offset - piece.at;
    if (piece.bytes != nullptr)
        return piece.bytes + into;
    return output.original.bytes_at(output.original, piece.from + into, count);
}

const std::uint8_t* output_bytes_at(const ChunkSource& source, std::uint64_t offset, std::size_t count)
{
    auto& output = *static_cast<PlanOutput*>(source.reader);
    // Bounds are tested as count > size - offset so that offset + count cannot overflow; the
    // most_piece cap also bounds how large joined can grow.
    if (offset > output.size || count > output.size - offset || count > source.most_piece)
        return nullptr;
    static const std::uint8_t nothing = 0;
    // An empty read gets a non-null pointer so callers can tell it from a failed one.
    if (count == 0)
        return &nothing;
    std::size_t at = piece_at(output, offset);
    const OutputPiece& first = output.pieces[at];
    if (count <= first.length - (offset - first.at))
        return piece_bytes(output, first, offset, count);
    // Across pieces: each part copied out before the original is asked again.
    output.joined.resize(count);
    std::size_t done = 0;
    while (done < count) {
        const OutputPiece& piece = output.pieces[at++];
        const std::uint64_t here = offset + done;
        const std::uint64_t left_in_piece = piece.length - (here - piece.at);
        // Each part is the smaller of what remains in this piece and what remains of the request.
        const std::size_t part = left_in_piece < count - done ? static_cast<std::size_t>(left_in_piece) : count - done;
        const std::uint8_t* bytes = piece_bytes(output, piece, here, part);
        if (bytes == nullptr)
            return nullptr;
        std::memcpy(output.joined.data() + done, bytes, part);
        done += part;
    }
    return output.joined.data();
}

}  // namespace

bool lay_out_plan_output(PlanOutput& output, const EditPlan& plan, const ChunkSource& original)
{
    output.original = original;
    output.pieces.clear();
    output.size = 0;
    EditSteps steps;
    begin_edit_steps(steps, plan, original);
    EditStep step;
    std::uint64_t standing = 0;  // the original offset the output has reached
    while (next_edit_step(steps, step)) {
        switch (step.kind) {
        case EditStepKind::copy:
            add_piece(output, step.length, step.offset, nullptr);
            standing = step.offset + step.length;
            break;
        case EditStepKind::crc:
            // A replaced CRC records the original offset reached so far, the end of the run just
            // before it.
            add_piece(output, 4, standing, step.crc);
            break;
        case EditStepKind::chunk: {
            const PlannedChunk& chunk = *step.chunk;
            // A body the plan does not hold in memory cannot be served as pieces, so the layout
            // gives up.
            if (chunk.body_is_data)
                return false;
            add_piece(output, sizeof chunk.header, chunk.before, chunk.header);
            add_piece(output, chunk.head.size(), chunk.before,
                      reinterpret_cast<const std::uint8_t*>(chunk.head.data()));
            add_piece(output, chunk.body_size, chunk.before, chunk.body);
            add_piece(output, sizeof chunk.crc, chunk.before, chunk.crc);
            break;
        }
        }
    }
    // The edit steps set failed when the original could not be read while producing them.
    return !steps.failed;
}

ChunkSource plan_output_source(PlanOutput& output)
{
    return ChunkSource{output_bytes_at, nullptr, &output, output.size, output.original.most_piece};
}

std::uint64_t original_offset(const PlanOutput& output, std::uint64_t offset)
{
    // Without pieces the output is the original unchanged, so offsets map to themselves.
    if (output.pieces.empty())
        return offset;
    if (offset >= output.size) {
        const OutputPiece& last = output.pieces.back();
        // Offsets at or past the end map to where the last piece ends in the original, or, for new
        // bytes, to the place they stand for.
        return last.bytes != nullptr ? last.from : last.from + last.length;
    }
    const OutputPiece& piece = output.pieces[piece_at(output, offset)];
    return piece.bytes != nullptr ? piece.from : piece.from + (offset - piece.at);
}
