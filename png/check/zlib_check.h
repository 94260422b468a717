// One zlib stream (RFC 1950) of a PNG file checked as it streams by: its
// two-byte header against PNG's rules, then its data inflated (inflate.h)
// with a cap on the output, which goes to a sink piece by piece. The image
// data, iCCP, zTXt and iTXt all check their streams through this.
//
// Where the build inflates whole streams (inflate.h), a stream whose bytes
// arrive at once (a compressed text or profile in one piece, or the image
// data gathered by its check) is inflated in one call when it is valid, its
// output handed to the sink in one piece; any other stream is inflated piece
// by piece as before, so the verdicts are the same either way.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_walk.h"
#include "png/inflate.h"

#include <cstddef>
#include <cstdint>

enum class ZlibStatus {
    more,                  // the stream goes on
    done,                  // it ended, its Adler-32 right
    method_invalid,        // the header names a method other than 8 (deflate)
    window_invalid,        // a window over 32 KiB
    header_check_invalid,  // the header is not a multiple of 31
    dictionary,            // a preset dictionary, which PNG does not have
    bad_stream,            // the deflate data is broken
    bad_checksum,          // the Adler-32 is wrong
    too_large,             // it inflates to more than the cap
    no_memory,
    sink_failed,
};

// The most a stream inflated whole may take and give: its compressed bytes
// and its output are held at once, with the reader's buffer (1 MiB) and the
// rest of the check within the 16 MiB a check may use.
constexpr std::size_t kMostWholeInput = std::size_t{2} << 20;
constexpr std::size_t kMostWholeOutput = std::size_t{8} << 20;

struct ZlibCheck {
    ZlibStatus status;
    bool try_whole;             // the first bytes fed are tried as the whole stream
    Inflater inflater;
    bool inflating;             // the inflater was set up
    std::uint8_t header[2];
    std::size_t header_count;
    std::uint64_t limit;        // most inflated bytes allowed
    InflateSink sink;
    void* context;
    std::uint64_t trailing;     // bytes fed after the stream ended
};

// Prepares the check of one stream that may inflate to `limit` bytes, each
// piece of output going to `sink` (null: only counted). Allocates nothing
// until the first bytes of data arrive.
void zlib_check_begin(ZlibCheck& check, std::uint64_t limit, InflateSink sink, void* context);

// Feeds `count` more bytes and returns where the stream stands. Once it ended
// or failed, more bytes change nothing but, after its end, `trailing`.
ZlibStatus zlib_check_feed(ZlibCheck& check, const std::uint8_t* bytes, std::size_t count);

// For a check fed nothing yet: when the whole-stream inflater finds the
// stream at the start of `bytes` valid, and inflating to at most `room`
// bytes (within the check's limit), its output goes to the sink, the bytes
// after it count as trailing, and the check is done: true. Otherwise false,
// and the check is as it was, to be fed as usual.
bool zlib_check_try_whole(ZlibCheck& check, const std::uint8_t* bytes, std::size_t count, std::size_t room);

// Bytes the stream inflated to so far.
std::uint64_t zlib_check_output(const ZlibCheck& check);

// Releases the inflater; any check may be ended, any number of times.
void zlib_check_end(ZlibCheck& check);

// The window size the header's CINFO field gives, for messages.
std::uint64_t zlib_window_size(const std::uint8_t header[2]);

// Which stream failed: the image data, or the compressed text or profile of
// an ancillary chunk. The two have codes of their own.
enum class StreamKind { image_data, compressed_text };

// Reports a stream that failed (any status but more and done) in `chunk`.
void report_stream_failure(const ZlibCheck& check, StreamKind kind, const WalkChunk& chunk,
                           ProblemList& problems);
