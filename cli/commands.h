// The four subcommands, each returning the exit status, and what they share.
#pragma once

#include "cli/arguments.h"
#include "cli/chunk_stream.h"
#include "platform/stream_access.h"

int run_list(const Arguments& args);
int run_extract(const Arguments& args);
int run_insert(const Arguments& args);
int run_remove(const Arguments& args);

// Opens FILE or DATA ("-" is standard input); reports a failure itself.
bool open_reported(InputStream& input, const char* path);

// Reports why the chunk named by `chunk_text` in `path` was not found.
void report_find(const char* path, FindResult result, const char* chunk_text);

// Opens FILE and finds the chunk the arguments name; reports a failure itself
// and leaves nothing open then.
bool open_chunk_reported(const Arguments& args, InputStream& input, StreamChunk& chunk);
