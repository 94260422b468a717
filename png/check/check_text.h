// The chunks that start with a keyword and go on with text or a compressed
// stream: tEXt, zTXt, iTXt and iCCP, checked as their data streams by, since
// they can be as long as any chunk. The fields are read, and judged, by the
// reader the text subcommand uses (png/text_chunk.h); a compressed stream is
// inflated with a cap (--max-size), its output checked piece by piece and
// never held.
#pragma once

#include "png/check/check_problems.h"
#include "png/check/zlib_check.h"
#include "png/chunk_walk.h"
#include "png/text_chunk.h"
#include "png/utf8.h"

#include <cstddef>
#include <cstdint>

// True for the four chunks checked here.
bool is_text_chunk(const std::uint8_t type[4]);

// Reports what is wrong with a keyword of `length` bytes (`bad_byte` the
// first that is not printable), as a problem of `chunk`; nothing for none.
void report_keyword_problem(KeywordProblem problem, std::uint64_t length, std::uint8_t bad_byte,
                            const WalkChunk& chunk, ProblemList& problems);

struct TextCheck {
    WalkChunk chunk;
    ProblemList* problems;
    TextFields fields;
    TextPart judged;                 // the fields before this part have been judged
    bool profile;                    // iCCP
    bool stream_started;             // the compressed stream began
    ZlibCheck zlib;
    std::uint64_t limit;             // most bytes a stream may inflate to
    Utf8Stream utf8;                 // the text, when it must be UTF-8 (iTXt)
    bool nul_seen;                   // reported at the end, unless the stream broke
    std::uint8_t profile_head[4];    // iCCP: the profile's first bytes, its size
    std::uint64_t characters;        // of the text so far, as readers count them (text_characters)
};

// Starts the check of `chunk`, whose compressed text may inflate to at most `limit` bytes.
void text_check_begin(TextCheck& check, const WalkChunk& chunk, std::uint64_t limit,
                      ProblemList& problems);
void text_check_feed(TextCheck& check, const std::uint8_t* bytes, std::size_t count);
// The chunk's data ended: what is missing or unfinished is reported.
void text_check_end(TextCheck& check);
