#include "png/check/check_animation.h"

#include "png/chunk_format.h"

namespace {

constexpr std::uint8_t kLastDisposeOp = 2;  // none, background, previous
constexpr std::uint8_t kLastBlendOp = 1;    // source, over

void note_animation_chunk(AnimationCheck& check, const WalkChunk& chunk)
{
    if (!check.any_animation_chunk) {
        check.any_animation_chunk = true;
        check.first_animation_chunk = chunk;
    }
}

// fcTL and fdAT count up together from 0. After a wrong number the count
// goes on from it, so that one gap is one problem.
void check_sequence(AnimationCheck& check, const WalkChunk& chunk, std::uint32_t number,
                    ProblemList& problems)
{
    if (number != check.next_sequence)
        add_problem(problems, ProblemCode::sequence_number_invalid, &chunk, {number, check.next_sequence});
    check.next_sequence = std::uint64_t{number} + 1;
}

// The current frame is over: its data stream is judged.
void close_frame(AnimationCheck& check, ProblemList& problems)
{
    if (!check.frame_open)
        return;
    if (!check.frame_has_data && !check.frame_before_idat)
        add_problem(problems, ProblemCode::frame_data_missing, &check.frame_control);
    if (check.frame_data.active)
        image_data_finish(check.frame_data, check.last_fdat);
    check.frame_open = false;
}

}  // namespace

void animation_begin(AnimationCheck& check)
{
    animation_release(check);
    check.actl_seen = false;
    check.frames_declared = 0;
    check.frames = 0;
    check.next_sequence = 0;
    check.any_animation_chunk = false;
    check.frame_open = false;
    check.sequence_bytes = 0;
    check.orphan_reported = false;
}

void animation_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                       ProblemList& problems)
{
    const std::uint32_t frames = load_be32(data);
    const std::uint32_t plays = load_be32(data + 4);
    if (frames == 0)
        add_problem(problems, ProblemCode::frame_count_invalid, &chunk);
    else if (frames > kMaxPngInteger)
        add_problem(problems, ProblemCode::value_too_large, &chunk, {frames});
    if (plays > kMaxPngInteger)
        add_problem(problems, ProblemCode::value_too_large, &chunk, {plays});
    if (!check.actl_seen) {
        check.actl_seen = true;
        check.actl = chunk;
        check.frames_declared = frames;
    }
}

void animation_frame_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                             const ImageFacts& facts, bool idat_seen, ProblemList& problems)
{
    note_animation_chunk(check, chunk);
    close_frame(check, problems);
    ++check.frames;
    check_sequence(check, chunk, load_be32(data), problems);
    const std::uint32_t width = load_be32(data + 4);
    const std::uint32_t height = load_be32(data + 8);
    const std::uint32_t x = load_be32(data + 12);
    const std::uint32_t y = load_be32(data + 16);
    const std::uint8_t dispose = data[24];
    const std::uint8_t blend = data[25];

    bool usable = facts.have_header;
    if (width == 0 || height == 0 || width > kMaxPngInteger || height > kMaxPngInteger) {
        add_problem(problems, ProblemCode::frame_size_invalid, &chunk, {width, height});
        usable = false;
    } else if (facts.have_header) {
        const std::uint32_t canvas_width = facts.header.width;
        const std::uint32_t canvas_height = facts.header.height;
        // 64-bit sums: no offset can wrap back inside the canvas.
        if (std::uint64_t{x} + width > canvas_width || std::uint64_t{y} + height > canvas_height) {
            add_problem(problems, ProblemCode::frame_outside_canvas, &chunk,
                        {x, y, width, height, canvas_width, canvas_height});
            usable = false;
        } else if (!idat_seen && (x != 0 || y != 0 || width != canvas_width || height != canvas_height)) {
            // Its data is the IDAT, which is the whole image.
            add_problem(problems, ProblemCode::first_frame_not_canvas, &chunk, {x, y, width, height});
        }
    }
    if (dispose > kLastDisposeOp)
        add_problem(problems, ProblemCode::dispose_op_invalid, &chunk, {dispose});
    if (blend > kLastBlendOp)
        add_problem(problems, ProblemCode::blend_op_invalid, &chunk, {blend});

    check.frame_open = true;
    check.frame_control = chunk;
    check.frame_usable = usable;
    check.frame_before_idat = !idat_seen;
    check.frame_has_data = false;
    check.frame_width = width;
    check.frame_height = height;
    check.orphan_reported = false;
}

void animation_image_data(AnimationCheck& check)
{
    if (check.frame_open && check.frame_before_idat)
        check.frame_has_data = true;
}

void animation_frame_data_start(AnimationCheck& check, const WalkChunk& chunk, const ImageFacts& facts,
                                ProblemList& problems)
{
    note_animation_chunk(check, chunk);
    check.sequence_bytes = 0;
    const bool too_short = chunk.length < 4;
    if (too_short)
        add_problem(problems, ProblemCode::length_invalid, &chunk, {chunk.length, 4, kMaxChunkLength});
    if (!check.frame_open || check.frame_before_idat) {
        // No fcTL of its own since the IDAT.
        if (!check.orphan_reported)
            add_problem(problems, ProblemCode::frame_data_without_control, &chunk);
        check.orphan_reported = true;
        return;
    }
    // A broken fdAT still stands for its frame's data: one fault, one problem.
    check.frame_has_data = true;
    check.last_fdat = chunk;
    if (check.frame_usable && !too_short && !check.frame_data.active)
        image_data_begin(check.frame_data, facts.header, check.frame_width, check.frame_height,
                         facts.palette_entries, problems);
}

void animation_frame_data(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes,
                          std::size_t count, ProblemList& problems)
{
    // The sequence number first; it may arrive split.
    while (check.sequence_bytes < 4 && count > 0) {
        check.sequence[check.sequence_bytes++] = *bytes++;
        --count;
        if (check.sequence_bytes == 4)
            check_sequence(check, chunk, load_be32(check.sequence), problems);
    }
    if (count > 0 && check.frame_open && !check.frame_before_idat)
        image_data_feed(check.frame_data, chunk, bytes, count);
}

void animation_end(AnimationCheck& check, ProblemList& problems)
{
    close_frame(check, problems);
    if (check.actl_seen && check.frames != check.frames_declared && check.frames_declared != 0)
        add_problem(problems, ProblemCode::frame_count_mismatch, &check.actl, {check.frames_declared, check.frames});
    if (!check.actl_seen && check.any_animation_chunk)
        add_problem(problems, ProblemCode::animation_without_actl, &check.first_animation_chunk);
}

void animation_release(AnimationCheck& check)
{
    image_data_release(check.frame_data);
}
