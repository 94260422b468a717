// The PNG validator: a whole datastream checked as it streams by, fed by a
// caller that reads the file (and does all the I/O). The caller gives the
// first bytes, then for each chunk the walk finds: its header, its data in
// pieces of any size, its stored and computed CRC; then where the walk
// stopped. Nothing the validator holds grows with the file: a chunk's data is
// held only when it is small by rule, streams inflate through fixed buffers,
// and the problem list is capped.
//
// The rules are split by subject: the signature, framing and order
// (check_order.h), each known chunk's length and fields (chunk_check.h: the
// small chunks in check_contents.h, those that start with a keyword in
// check_text.h), the image data (check_image_data.h) and animation
// (check_animation.h).
#pragma once

#include "png/check/check_animation.h"
#include "png/check/check_contents.h"
#include "png/check/check_image_data.h"
#include "png/check/check_order.h"
#include "png/check/check_problems.h"
#include "png/check/check_text.h"
#include "png/check/chunk_check.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>

struct CheckSettings {
    std::uint64_t most_inflated_text;  // iCCP, zTXt, iTXt: most bytes a stream may inflate to
};

// Where the current chunk's data goes.
enum class DataRoute : std::uint8_t { crc_only, contents, image, frame };

struct Validator {
    CheckSettings settings;
    ProblemList problems;
    bool iend_seen;
    std::uint64_t iend_end;        // the offset just past IEND
    bool header_taken;             // the first IHDR was read
    ImageFacts facts;
    OrderState order;
    AnimationCheck animation;
    ImageDataCheck image;          // the IDAT stream
    bool image_started;
    WalkChunk last_idat;
    std::uint64_t text_characters; // of every text chunk so far, as readers count them

    // The current chunk.
    WalkChunk chunk;
    DataRoute route;
    ChunkCheck contents;            // its length and fields, by the rules of its kind
    std::size_t first_problem;      // problems.shown before the chunk's own
};

void check_begin(Validator& validator, const CheckSettings& settings);

// The file's first min(size, kSignatureView) bytes. False when the file is
// not a PNG datastream: the check is then over (call check_abandon).
bool check_start(Validator& validator, const std::uint8_t* first, std::size_t count,
                 std::uint64_t file_size);

// The next chunk of the walk. False after IEND: decoders stop there, so the
// walk should stop too; what follows is judged by check_finish.
bool check_chunk_start(Validator& validator, const WalkChunk& chunk);
void check_chunk_data(Validator& validator, const std::uint8_t* piece, std::size_t count);
void check_chunk_end(Validator& validator, std::uint32_t stored_crc, std::uint32_t computed_crc);

// The end of the walk in a file of `size` bytes: after IEND, or where the walk
// stopped (`stop`), with `count` (up to 8) bytes of the file from there at `at_stop`.
void check_finish(Validator& validator, std::uint64_t size, std::uint64_t stop, const std::uint8_t* at_stop,
                  std::size_t count);

// The check ends early (the caller could not read on): releases what it holds
// and closes the problem list; the caller has added why.
void check_abandon(Validator& validator);

// True when the file is valid (with `strict`: also without warnings).
bool check_valid(const Validator& validator, bool strict);
