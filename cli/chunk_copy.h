// Writing a file again without some of its chunks, in one pass: the runs of
// chunks that stay are copied as whole ranges (inside the kernel where it
// can), so a file of any size costs a walk of its headers and the copy.
#pragma once

#include "cli/output.h"
#include "platform/stream_access.h"
#include "png/chunk_walk.h"

#include <cstdint>

// Whether `chunk` is left out; called once per chunk, in walk order.
using DropRule = bool (*)(void* context, const WalkChunk& chunk);

// Writes the input's bytes up to `end` (the input's size, or less to leave
// out what follows) to `out`, without the chunks `drops` leaves out. False
// when reading or writing fails.
bool copy_without(InputStream& input, OutputStream out, DropRule drops, void* context,
                  std::uint64_t end);
