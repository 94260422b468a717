/*
 * Copies a PNG input to an output while leaving out the chunks a caller's rule drops. Each run of
 * kept bytes between dropped chunks is written by one copy_to_output call.
 */
#include "cli/chunk_copy.h"

#include "cli/input_reader.h"

bool copy_without(InputStream& input, OutputStream out, DropRule drops, void* context,
                  std::uint64_t end)
{
    InputReader reader = make_reader(input, kHeaderReadSize);
    ChunkWalk walk;
    if (start_walk(walk, reader_source(reader)) != WalkStart::png)
        return false;
    std::uint64_t copied_to = 0;  // bytes before this are written, or left out
    WalkChunk chunk;
    // Chunks starting at or after `end` are never offered to `drops`; the final copy stops at
    // `end`.
    while (next_walk_chunk(walk, chunk) && chunk.offset < end) {
        if (!drops(context, chunk))
            continue;
        if (!copy_to_output(input, copied_to, chunk.offset - copied_to, out))
            return false;
        // Skips the dropped chunk's length, type, data and CRC, so the next kept run starts right
        // after it.
        copied_to = chunk.offset + kChunkOverhead + chunk.length;
    }
    if (walk.failed)
        return false;
    return copied_to >= end || copy_to_output(input, copied_to, end - copied_to, out);
}
