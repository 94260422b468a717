// A seam for tests: every read and write of the file layer goes through these
// two calls, which are the system's own unless a test replaces them to make a
// write fail part-way or a read come up short, on any platform and without a
// special build.
#pragma once

#include "platform/file_access.h"

#include <cstdint>

// Bytes moved (0 at the end of a file), or -1 on an error.
using ReadCall = long (*)(NativeFile file, void* destination, std::uint32_t count);
using WriteCall = long (*)(NativeFile file, const void* source, std::uint32_t count);

extern ReadCall g_read_call;
extern WriteCall g_write_call;

// The system's own calls, for a replacement to pass on to.
long system_read(NativeFile file, void* destination, std::uint32_t count);
long system_write(NativeFile file, const void* source, std::uint32_t count);
