// list --json's "value": what a known chunk says (png/chunk_meaning.h) as a
// JSON object whose members follow its type, as the manual lists them.
#pragma once

#include "cli/standard_output.h"
#include "png/chunk_meaning.h"

// Appends ',"value":{...}' for a meaning other than none.
void append_json_meaning(OutBuffer& out, const ChunkMeaning& meaning);
