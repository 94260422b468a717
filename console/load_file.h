// Reading a whole file into one new heap block, as both the image and the file
// to insert are read.
#pragma once

#include "platform/file_access.h"

#include <cstdint>

// Reads the file at `path` (at most `max_size` bytes) into a new block with
// `headroom` bytes before it and `tailroom` after it, left for the caller to
// fill; `file_bytes` receives the file's size. False when the file cannot be
// opened, is too large or cannot be read whole. The caller releases
// buffer.data in every case. The file is closed when this returns.
bool load_file(const char* path, std::uint32_t max_size, std::uint32_t headroom,
               std::uint32_t tailroom, ByteBuffer& buffer, std::uint32_t& file_bytes);
