// The text chunks of an input: the fields in front of each text, read from
// the input's buffer, and the text decoded as it streams out of the file.
// What listing, --get and the edits all read through.
#pragma once

#include "cli/input_reader.h"
#include "cli/text/text_problems.h"
#include "png/chunk_walk.h"
#include "png/text_chunk.h"

#include <cstdint>

// Reads the fields in front of the text of `chunk`, a text chunk, from the
// first bytes of its data field: as many as the reader's buffer holds (1 MiB),
// far more than any real language tag and translated keyword take. False
// when the input could not be read.
bool read_text_header(InputReader& reader, const WalkChunk& chunk, TextHeader& header, TextHeaderStatus& status);

// True when the chunk's keyword was found (a NUL ends it within 80 bytes),
// whatever else is wrong with the chunk: it can be matched by keyword.
bool has_keyword(TextHeaderStatus status);

enum class DecodeResult { decoded, undecodable, read_failed, sink_failed };

// Decodes the text of `chunk` (its fields parsed ok) to UTF-8, handing it to
// `sink` piece by piece; at most `limit` bytes of text. On undecodable,
// `problem` says why, in English (N_()); the sink may have had part of the
// text by then.
DecodeResult decode_text(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                         std::uint64_t limit, TextSink sink, void* context, const char*& problem);

// The same without a receiver: whether the text decodes whole.
DecodeResult text_decodes(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                        std::uint64_t limit, const char*& problem);
