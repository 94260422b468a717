// A seam for tests: every read and write of the file and stream layers goes
// through these calls, which are the system's own unless a test replaces them
// to make a write fail part-way, a read come up short, or another program
// change a file at a chosen moment, on any platform and without a special
// build. On POSIX systems the extended attributes a replacement keeps are set
// through one too, so that a test can make the access control list's copy fail.
#pragma once

#include "platform/file_access.h"

#include <cstddef>
#include <cstdint>

// Bytes moved (0 at the end of a file), or -1 on an error.
using ReadCall = long (*)(NativeFile file, void* destination, std::uint32_t count);
using WriteCall = long (*)(NativeFile file, const void* source, std::uint32_t count);
// A read at `offset`, leaving the file's position alone (read_at).
using ReadAtCall = long (*)(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count);

extern ReadCall g_read_call;
extern WriteCall g_write_call;
extern ReadAtCall g_read_at_call;
#ifndef _WIN32
// Sets the extended attribute `name` of `file`; true when it was set.
using SetAttributeCall = bool (*)(NativeFile file, const char* name, const void* value, std::size_t size);
extern SetAttributeCall g_set_attribute_call;
#endif

// The system's own calls, for a replacement to pass on to.
long system_read(NativeFile file, void* destination, std::uint32_t count);
long system_write(NativeFile file, const void* source, std::uint32_t count);
long system_read_at(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count);
#ifndef _WIN32
bool system_set_attribute(NativeFile file, const char* name, const void* value, std::size_t size);
#endif
