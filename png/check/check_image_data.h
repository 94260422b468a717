// The image data, checked as it streams: the zlib stream across the IDAT
// chunks (or an animation frame's fdAT chunks) inflated piece by piece, the
// decoded bytes walked row by row and pass by pass against the size the
// header implies, each row's filter type checked, and in an indexed image
// each pixel's palette index. Only the previous and the current row are held,
// and only where indexes need them.
//
// Where the build inflates whole streams (inflate.h), image data that
// decodes to at most a few MiB is first gathered, compressed, and inflated
// in one call when its chunks end: much faster, and judged the same, since a
// stream the fast inflater does not pass is fed to the streaming check after
// all, chunk by chunk, and what it finds goes where it would have gone had
// it been fed so from the start.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_walk.h"
#include "png/image_header.h"
#include "png/check/zlib_check.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The widest row whose palette indexes are checked: two such rows are held.
// Wider rows (an indexed image of more than 4 Mi pixels across) have their
// filter types checked but not their indexes, with a warning.
constexpr std::uint64_t kMostCheckedRow = std::uint64_t{4} << 20;

// One chunk's part of the gathered stream, and how many problems had been
// found in the file when its first bytes came.
struct GatheredPart {
    WalkChunk chunk;
    std::size_t start;
    std::uint64_t found_before;
};

struct ImageDataCheck {
    bool active;                   // begun and not finished
    bool started;                  // data arrived
    ProblemList* problems;
    WalkChunk chunk;               // the chunk being fed: where problems are
    WalkChunk ended_in;            // the chunk in which the stream ended
    ZlibCheck zlib;
    ImageHeader header;            // bit depth, colour type and interlace of the image
    std::uint32_t width;           // of the image, or of the frame
    std::uint32_t height;
    std::uint64_t expected;        // bytes the data decodes to (UINT64_MAX: more than any file holds)
    bool complete;                 // every row arrived

    // Where the rows stand.
    int pass;                      // Adam7 pass 0 to 6; 0 without interlace
    std::uint32_t pass_height;     // rows of the pass
    std::uint32_t row;             // in the pass, from 0
    std::uint64_t row_length;      // bytes of a row after its filter byte
    std::uint64_t row_at;          // bytes of the current row seen, filter byte included
    std::uint8_t filter;           // the current row's filter type

    // Palette indexes: checked when an index could lie outside the palette.
    bool check_indexes;
    std::uint32_t palette_entries;
    std::unique_ptr<std::uint8_t[]> rows;  // the previous row, then the current one
    std::uint64_t rows_capacity;           // bytes of each

    bool filter_reported;
    bool index_reported;
    // What the rows showed, held back until the stream is judged: where a
    // stream is broken, the bytes decoded just before the fault depend on
    // how its input arrived, so what they show is dropped with it.
    ProblemList rows_found;

    // The stream gathered to be inflated whole, while it fits.
    bool gathering;
    bool indexes_wanted;           // check_indexes as the rows began
    std::vector<std::uint8_t> gathered;
    std::vector<GatheredPart> parts;
};

// Starts the check of image data that decodes to a `width` x `height` image
// in the header's format and interlace method. `palette_entries` is PLTE's
// count (0 without one).
void image_data_begin(ImageDataCheck& check, const ImageHeader& header, std::uint32_t width,
                      std::uint32_t height, std::uint32_t palette_entries, ProblemList& problems);

// Feeds the data of `chunk` (of the IDAT or fdAT chunks, after fdAT's sequence number).
void image_data_feed(ImageDataCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes,
                     std::size_t count);

// No more chunks carry the data: a stream that did not end is reported at
// `last`, the last of them, and everything is released.
void image_data_finish(ImageDataCheck& check, const WalkChunk& last);

// Releases without judging (the file ended some other way).
void image_data_release(ImageDataCheck& check);

// A problem was put in front of `chunk`'s own problems (its CRC mismatch, at
// the chunk's end): what its gathered data finds later goes after it, as it
// would have, found while the data streamed.
void image_data_problem_put_first(ImageDataCheck& check, const WalkChunk& chunk);

