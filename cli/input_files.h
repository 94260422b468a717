// Opening FILE and DATA, and finding a chunk in FILE, with the failure
// reported on standard error by the code that finds it.
#pragma once

#include "cli/chunk_choice.h"
#include "platform/stream_access.h"
#include "png/chunk_walk.h"

// A PNG file (copied inputs must start with the signature), or the data of a
// new chunk (at most 2^31 - 1 bytes).
enum class InputKind { png, data };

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
