/*
 * Checks the animation chunks of a PNG as a walk delivers them. acTL declares the frame and play
 * counts, each fcTL opens a frame, fdAT chunks carry that frame's data, and animation_end judges
 * what is left. AnimationCheck carries the state between calls: the next sequence number, shared
 * by fcTL and fdAT, and the open frame, including whether its data is the IDAT (an fcTL before any
 * IDAT). It also holds an image-data decoder fed with the fdAT bytes. animation_begin comes before
 * a file's chunks and animation_end after them; each fdAT is announced by
 * animation_frame_data_start, then fed in pieces through animation_frame_data.
 */
#include "png/check/check_animation.h"

#include "png/chunk_format.h"

namespace {

constexpr std::uint8_t kLastDisposeOp = 2;  // none, background, previous
constexpr std::uint8_t kLastBlendOp = 1;    // source, over

// Only the first animation chunk is kept, as the place of an animation_without_actl problem.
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
    // Expecting 3 and reading 7 gives one problem, and then 8 is expected.
    if (number != check.next_sequence)
        add_problem(problems, ProblemCode::sequence_number_invalid, &chunk, {number, check.next_sequence});
    // Computed in 64 bits, so a number of 0xFFFFFFFF does not wrap back to 0.
    check.next_sequence = std::uint64_t{number} + 1;
}

// The current frame is over: its data stream is judged.
void close_frame(AnimationCheck& check, ProblemList& problems)
{
    if (!check.frame_open)
        return;
    // A frame whose data is the IDAT is not blamed here for having no fdAT.
    if (!check.frame_has_data && !check.frame_before_idat)
        add_problem(problems, ProblemCode::frame_data_missing, &check.frame_control);
    if (check.frame_data.active)
        image_data_finish(check.frame_data, check.last_fdat);
    check.frame_open = false;
}

}  // namespace

void animation_begin(AnimationCheck& check)
{
    // Frees any decoder left from an earlier file before the state is reset.
    animation_release(check);
    check.actl_seen = false;
    check.frames_declared = 0;
    check.plays_declared = 0;
    check.frames = 0;
    check.next_sequence = 0;
    check.any_animation_chunk = false;
    check.frame_open = false;
    check.sequence_bytes = 0;
    check.orphan_reported = false;
}

void check_animation_control_fields(const WalkChunk& chunk, const AnimationControl& control, ProblemList& problems)
{
    // Zero frames is its own problem; a count that is too large is reported with its value.
    if (control.frames == 0)
        add_problem(problems, ProblemCode::frame_count_invalid, &chunk);
    else if (control.frames > kMaxPngInteger)
        add_problem(problems, ProblemCode::value_too_large, &chunk, {control.frames});
    if (control.plays > kMaxPngInteger)
        add_problem(problems, ProblemCode::value_too_large, &chunk, {control.plays});
}

bool check_frame_control_fields(const WalkChunk& chunk, const FrameControl& frame, const ImageFacts& facts,
                                bool idat_seen, ProblemList& problems)
{
    // Without a header the frame cannot be decoded, but its size is still checked.
    bool usable = facts.have_header;
    if (frame.width == 0 || frame.height == 0 || frame.width > kMaxPngInteger || frame.height > kMaxPngInteger) {
        add_problem(problems, ProblemCode::frame_size_invalid, &chunk, {frame.width, frame.height});
        usable = false;
    } else if (facts.have_header) {
        const std::uint32_t canvas_width = facts.header.width;
        const std::uint32_t canvas_height = facts.header.height;
        // 64-bit sums: no offset can wrap back inside the canvas.
        if (std::uint64_t{frame.x} + frame.width > canvas_width || std::uint64_t{frame.y} + frame.height > canvas_height) {
            add_problem(problems, ProblemCode::frame_outside_canvas, &chunk,
                        {frame.x, frame.y, frame.width, frame.height, canvas_width, canvas_height});
            usable = false;
        } else if (!idat_seen && (frame.x != 0 || frame.y != 0 || frame.width != canvas_width ||
                                  frame.height != canvas_height)) {
            // Its data is the IDAT, which is the whole image.
            add_problem(problems, ProblemCode::first_frame_not_canvas, &chunk,
                        {frame.x, frame.y, frame.width, frame.height});
        }
    }
    if (frame.dispose > kLastDisposeOp)
        add_problem(problems, ProblemCode::dispose_op_invalid, &chunk, {frame.dispose});
    if (frame.blend > kLastBlendOp)
        add_problem(problems, ProblemCode::blend_op_invalid, &chunk, {frame.blend});
    return usable;
}

void animation_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                       ProblemList& problems)
{
    AnimationControl control = {};
    read_animation_control(data, chunk.length, control);
    check_animation_control_fields(chunk, control, problems);
    // Only the first acTL's counts are kept; a later one is still checked field by field.
    if (!check.actl_seen) {
        check.actl_seen = true;
        check.actl = chunk;
        check.frames_declared = control.frames;
        check.plays_declared = control.plays;
    }
}

void animation_frame_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                             const ImageFacts& facts, bool idat_seen, ProblemList& problems)
{
    note_animation_chunk(check, chunk);
    // The previous frame is judged before the new one is counted.
    close_frame(check, problems);
    ++check.frames;
    FrameControl frame = {};
    read_frame_control(data, chunk.length, frame);
    check_sequence(check, chunk, frame.sequence, problems);
    const bool usable = check_frame_control_fields(chunk, frame, facts, idat_seen, problems);
    check.frame_open = true;
    check.frame_control = chunk;
    check.frame_usable = usable;
    // True means this frame's data is the IDAT, not fdAT.
    check.frame_before_idat = !idat_seen;
    check.frame_has_data = false;
    check.frame_width = frame.width;
    check.frame_height = frame.height;
    // Each fcTL allows a fresh report of fdAT chunks without a control.
    check.orphan_reported = false;
}

void animation_image_data(AnimationCheck& check)
{
    // IDAT counts as frame data only for a frame opened before any IDAT.
    if (check.frame_open && check.frame_before_idat)
        check.frame_has_data = true;
}

void animation_frame_data_start(AnimationCheck& check, const WalkChunk& chunk, const ImageFacts& facts,
                                ProblemList& problems)
{
    note_animation_chunk(check, chunk);
    // Each fdAT starts its sequence number afresh.
    check.sequence_bytes = 0;
    const bool too_short = chunk.length < 4;
    // A length under 4 cannot even hold the sequence number; the chunk still counts as its frame's
    // data.
    if (too_short)
        add_problem(problems, ProblemCode::length_invalid, &chunk, {chunk.length, 4, kMaxChunkLength});
    // Reported once per run of such chunks, until the next fcTL.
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
    // The decoder starts at the frame's first usable fdAT; later fdATs go on with the same stream.
    if (check.frame_usable && !too_short && !check.frame_data.active)
        image_data_begin(check.frame_data, facts.header, check.frame_width, check.frame_height,
                         facts.palette_entries, problems);
}

void animation_frame_data(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes,
                          std::size_t count, ProblemList& problems)
{
    // The sequence number first; it may arrive split.
    while (check.sequence_bytes < 4 && count > 0) {
        // Example: a piece of 2 bytes then one of 3; the number is checked on the first byte of
        // the second piece, and its last 2 bytes go on as data.
        check.sequence[check.sequence_bytes++] = *bytes++;
        --count;
        if (check.sequence_bytes == 4)
            check_sequence(check, chunk, load_be32(check.sequence), problems);
    }
    // Only the bytes after the number are fed, and only for a frame that has fdAT data of its own.
    if (count > 0 && check.frame_open && !check.frame_before_idat)
        image_data_feed(check.frame_data, chunk, bytes, count);
}

void animation_end(AnimationCheck& check, ProblemList& problems)
{
    close_frame(check, problems);
    // A declared count of 0 was already reported as frame_count_invalid, so no mismatch is added
    // on top.
    if (check.actl_seen && check.frames != check.frames_declared && check.frames_declared != 0)
        add_problem(problems, ProblemCode::frame_count_mismatch, &check.actl, {check.frames_declared, check.frames});
    if (!check.actl_seen && check.any_animation_chunk)
        add_problem(problems, ProblemCode::animation_without_actl, &check.first_animation_chunk);
}

void animation_release(AnimationCheck& check)
{
    // Frees the frame decoder; animation_begin calls this too.
    image_data_release(check.frame_data);
}
