// Inflating the zlib streams (RFC 1950) that PNG keeps in IDAT, iCCP, zTXt
// and iTXt, fed in pieces as they are read, with a cap on what comes out:
// a stream that would decode to more than `limit` bytes stops there, before
// any of the excess is held, so no crafted stream can make the caller hold
// more than its own buffers. The receiver gets exactly the same bytes however
// the input is split: all of them, or the first `limit` of a stream too large.
//
// Two libraries stand behind it, chosen when the program is built: zlib
// (inflate_zlib.cpp), and Intel's ISA-L (inflate_isal.cpp), about twice as
// fast on Linux. Both keep this contract to the byte, and the tests run
// against both; but ISA-L inflates some streams that zlib refuses (an
// incomplete Huffman code whose missing codes never occur), which is why
// zlib, the reference that libpng and the browsers use, is the default.
// Deflating is zlib's (deflate_zlib.cpp).
//
// Whole streams: where the build has libdeflate (Linux), a stream whose bytes
// are all at hand can also be inflated in one call, several times faster
// (inflate_whole_libdeflate.cpp). That inflater answers only for streams it
// finds valid by zlib's own rules; of any other stream it says nothing, and
// the caller inflates it piece by piece, so that every verdict, and every
// problem reported and its place, is the streaming inflater's. Builds without
// libdeflate (Windows, the web page) inflate every stream piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>

enum class InflateStatus {
    more,          // fed whole; the stream goes on
    done,          // the stream ended (its Adler-32 checked); `consumed` says where
    bad_stream,    // not a valid zlib stream (header, data, or a preset dictionary)
    bad_checksum,  // the data decoded, but its Adler-32 is wrong
    too_large,     // it would decode to more than the limit
    sink_failed,   // the receiver of the output refused it
    no_memory,
};

// Receives the decoded bytes piece by piece; false stops the inflation.
using InflateSink = bool (*)(void* context, const std::uint8_t* piece, std::size_t count);

struct Inflater {
    void* state;              // the library's, owned
    std::uint64_t produced;   // decoded bytes so far
    std::uint64_t limit;      // most decoded bytes allowed
    InflateSink sink;         // null: the output is only counted
    void* context;
};

// Prepares an inflation of at most `limit` decoded bytes. False when out of memory.
bool inflate_begin(Inflater& inflater, std::uint64_t limit, InflateSink sink, void* context);

// Feeds `count` more bytes of the stream. `consumed` is how many were taken:
// all of them unless the stream ended (done) or failed within them.
InflateStatus inflate_feed(Inflater& inflater, const std::uint8_t* input, std::size_t count,
                           std::size_t& consumed);

// Releases the state; any Inflater may be ended, once.
void inflate_end(Inflater& inflater);

// For the backends: hands `count` newly decoded bytes to the sink, the cap
// applied (only the bytes up to it go out, then too_large). more when all
// went out. Called before any verdict on the stream, so that the receiver
// sees the same bytes however the input was split.
InflateStatus deliver_output(Inflater& inflater, const std::uint8_t* bytes, std::size_t count);

// Whether inflate_whole may be used: where the build has it, unless turned
// off (the tests and the fuzzer compare both ways in one program).
bool inflate_whole_enabled();
void set_inflate_whole_enabled(bool enabled);

// Inflates the zlib stream (header included) at the start of the `count`
// bytes at `input` into `output`, which has `room` bytes. done when the
// stream is valid, zlib's inflater agreeing: `consumed` is where it ended
// (the bytes after it are not part of it), `produced` what it inflated to.
// too_large when it needs more room (or is broken further on). bad_stream
// for any other stream, valid or not: no verdict. Never a stream's verdict
// other than done: the caller inflates it again to learn what it is.
InflateStatus inflate_whole(const std::uint8_t* input, std::size_t count, std::uint8_t* output,
                            std::size_t room, std::size_t& consumed, std::size_t& produced);

// For the backends: continues a running Adler-32 (start with 1) over
// `count` bytes, with the fastest code the build has (libdeflate's, where it
// has it; zlib's otherwise).
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);

// Deflates `count` bytes at `input` into a zlib stream, handed to `sink` in
// pieces. False when out of memory or when the sink fails.
bool deflate_all(const std::uint8_t* input, std::size_t count, InflateSink sink, void* context);
