// Opening FILE and DATA, and finding a chunk in FILE, with the failure
// reported on standard error by the code that finds it.
#pragma once

#include "cli/chunk_choice.h"
#include "platform/stream_access.h"
#include "png/chunk_cursor.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>

// A PNG file (copied inputs must start with the signature), or the data of a
// new chunk (at most 2^31 - 1 bytes).
enum class InputKind { png, data };

// Follows the chunks of a PNG input as it is copied (a StreamWatch): the
// copy stops at the first chunk header that cannot be one (a length over
// 2^31 - 1, a type byte that is not a letter), so that garbage after a good
// start costs no more than that header. An endless stream of garbage then
// ends there, and the input is cut.
struct ChunkWatch {
    std::uint64_t seen = 0;              // bytes of the stream watched so far
    std::uint64_t next = kSignatureSize; // where the next chunk header starts
    std::uint8_t header[kDataOffset] = {};
    std::size_t header_have = 0;         // bytes of that header seen
};
bool watch_chunks(void* state, const std::uint8_t* piece, std::size_t count, std::uint64_t& stop);

// What a PNG input may be: any size, starting with the signature, its chunks
// followed by `watch` when it is copied.
InputLimits png_limits(ChunkWatch& watch);

// True for "-", the name of standard input and output.
bool is_standard_stream(const char* name);

// Opens `path` ("-" is standard input). On failure reports it and returns false.
bool open_reported(InputStream& input, const char* path, InputKind kind);

// Reports why a search in `path` did not find what it looked for.
void report_find(const char* path, FindResult result, const char* chunk_text);

// Why a file's walk could not start (not_png, read_failed), in English (N_()).
const char* find_failure_text(FindResult result);

// Opens `path` and finds the chunk `choice` names; reports a failure itself
// and leaves nothing open then.
bool open_chunk_reported(const char* path, const ChunkChoice& choice, InputStream& input,
                         WalkChunk& chunk);
