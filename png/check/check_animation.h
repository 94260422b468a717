// Animation (APNG): acTL's frame count against the fcTL chunks, the sequence
// numbers that fcTL and fdAT share, each frame's place on the canvas and its
// dispose and blend operations, and each frame's data (IDAT for a frame whose
// fcTL comes before it, fdAT chunks otherwise) decoded to the frame's size.
#pragma once

#include "png/check/check_contents.h"
#include "png/check/check_image_data.h"
#include "png/check/check_problems.h"
#include "png/chunk_fields.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>

struct AnimationCheck {
    bool actl_seen;
    WalkChunk actl;
    std::uint32_t frames_declared;  // acTL's count
    std::uint32_t plays_declared;   // acTL's number of plays, 0 for ever
    std::uint64_t frames;           // fcTL chunks so far
    std::uint64_t next_sequence;    // the number the next fcTL or fdAT must carry
    bool any_animation_chunk;
    WalkChunk first_animation_chunk;  // the first fcTL or fdAT

    bool frame_open;                // an fcTL came; its frame is the current one
    WalkChunk frame_control;        // that fcTL
    bool frame_usable;              // its size is known and valid: its data is checked
    bool frame_before_idat;         // its data is the IDAT
    bool frame_has_data;
    std::uint32_t frame_width;
    std::uint32_t frame_height;
    bool orphan_reported;           // an fdAT without its fcTL was reported since the last fcTL
    ImageDataCheck frame_data;      // the current frame's fdAT data
    WalkChunk last_fdat;

    std::uint8_t sequence[4];       // the fdAT being read: its sequence number
    std::size_t sequence_bytes;
};

void animation_begin(AnimationCheck& check);

// The rules of acTL's and fcTL's own fields, which any of them must keep
// wherever it stands. For fcTL, true when the frame is usable: its size
// valid and known to lie inside the canvas. `idat_seen`: an IDAT came before it.
void check_animation_control_fields(const WalkChunk& chunk, const AnimationControl& control, ProblemList& problems);
bool check_frame_control_fields(const WalkChunk& chunk, const FrameControl& frame, const ImageFacts& facts,
                                bool idat_seen, ProblemList& problems);

// acTL, whose 8 bytes are at `data`.
void animation_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                       ProblemList& problems);

// fcTL, whose 26 bytes are at `data`. `idat_seen`: an IDAT came before it.
void animation_frame_control(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* data,
                             const ImageFacts& facts, bool idat_seen, ProblemList& problems);

// The first IDAT: the data of the frame whose fcTL came before it, if one did.
void animation_image_data(AnimationCheck& check);

// An fdAT's start, its data in pieces (sequence number first), and its end.
void animation_frame_data_start(AnimationCheck& check, const WalkChunk& chunk, const ImageFacts& facts,
                                ProblemList& problems);
void animation_frame_data(AnimationCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes,
                          std::size_t count, ProblemList& problems);

// The end of the file: the last frame, and the counts.
void animation_end(AnimationCheck& check, ProblemList& problems);

// Releases what a check holds, without judging.
void animation_release(AnimationCheck& check);
