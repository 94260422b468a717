// What the listings of list and text share for each FILE: the file opened
// and its walk started, the JSON line begun or the name written over the
// listing, and a failure reported on standard error and, in JSON, ending the
// file's line as a whole object, so that every FILE gets exactly one line.
#pragma once

#include "cli/input_reader.h"
#include "cli/standard_output.h"
#include "platform/stream_access.h"
#include "png/chunk_walk.h"

struct ListingStyle {
    OutBuffer& out;
    bool json;
    bool several;     // more than one FILE: each listing is headed by its name
    bool terminal;    // standard output is a terminal
    bool listed_any;  // a listing came before this one
};

struct ListedInput {
    InputStream input;
    InputReader reader;
    ChunkWalk walk;
};

// Opens `path` ("-" is standard input) and starts its walk. In JSON the line
// is begun with "file" (and "size" when `with_size`); otherwise a blank line
// parts it from the listing before, and the name heads it when there are
// several. False after reporting a failure, with nothing left open.
bool begin_listed_file(ListingStyle& style, const char* path, bool with_size, ListedInput& file);

// Ends a file whose walk or reading failed part-way: in JSON its array and
// line are closed with "error"; the failure is reported. Closes the input.
void fail_listed_file(ListingStyle& style, const char* path, ListedInput& file);

// Ends a file's JSON line with the reason it failed, in English.
void end_json_with_error(OutBuffer& out, const std::string& english_reason);
