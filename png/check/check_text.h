// The chunks that start with a keyword and go on with text or a compressed
// stream: tEXt, zTXt, iTXt and iCCP, checked as their data streams by, since
// they can be as long as any chunk. A compressed stream is inflated with a
// cap (--max-size), its output checked piece by piece and never held.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_walk.h"
#include "png/utf8_stream.h"
#include "png/check/zlib_check.h"

#include <cstddef>
#include <cstdint>

// Longest keyword: 79 bytes.
constexpr std::size_t kMaxKeyword = 79;

// The keyword rules: 1 to 79 bytes of printable Latin-1 (0x20 to 0x7E and
// 0xA1 to 0xFF), no space at either end and no two in a row. `kept` holds
// the first `kept_count` of its `length` bytes (all of them up to 80).
void check_keyword(const std::uint8_t* kept, std::size_t kept_count, std::uint64_t length,
                   const WalkChunk& chunk, ProblemList& problems);

// True for the four chunks checked here.
bool is_text_chunk(const std::uint8_t type[4]);

enum class TextField : std::uint8_t {
    keyword,
    method,       // zTXt and iCCP: the compression method
    flag,         // iTXt: the compression flag
    itxt_method,  // iTXt: the compression method
    language,     // iTXt: the language tag
    translated,   // iTXt: the translated keyword
    text,         // the text as it is (tEXt, iTXt without compression)
    compressed,   // the compressed stream
    ignored,      // a field broke a rule that leaves the rest meaningless
};

struct TextCheck {
    WalkChunk chunk;
    ProblemList* problems;
    TextField field;
    bool international;              // iTXt
    bool profile;                    // iCCP
    std::uint8_t keyword[kMaxKeyword + 1];  // its first bytes, one more than a keyword may have
    std::uint64_t keyword_length;
    bool compressed_text;            // iTXt: the compression flag was set
    ZlibCheck zlib;
    std::uint64_t limit;             // most bytes a stream may inflate to
    Utf8Stream utf8;                 // the translated keyword, then the text
    bool utf8_text;                  // the text must be UTF-8 (iTXt)
    bool nul_seen;                   // reported at the end, unless the stream broke
    bool language_reported;
    std::uint8_t profile_head[4];    // iCCP: the profile's first bytes, its size
};

// Starts the check of `chunk`, whose compressed text may inflate to at most `limit` bytes.
void text_check_begin(TextCheck& check, const WalkChunk& chunk, std::uint64_t limit,
                      ProblemList& problems);
void text_check_feed(TextCheck& check, const std::uint8_t* bytes, std::size_t count);
// The chunk's data ended: what is missing or unfinished is reported.
void text_check_end(TextCheck& check);
