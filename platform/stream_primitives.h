// The calls each system provides to the stream layer (stream_access.cpp),
// which keeps the flow of stream_access.h once on top of them. Only the
// platform layer includes this header.
#pragma once

#include "platform/stream_access.h"

#include <cstddef>
#include <cstdint>

// Opens `path` for reading, shared with other readers, without waiting for a
// FIFO's writer; refused when another program holds the file exclusively.
// `why` and `code` say why on false.
bool native_open_shared(const char* path, NativeFile& file, StreamFailure& why, int& code);

// What the system's error code (errno, GetLastError()) from opening a file or
// a folder means to its reader.
StreamFailure stream_failure_of(int code);

// The standard streams' handles.
NativeFile native_standard_input();
NativeFile native_standard_output();

// Where a regular file's descriptor stands now. False where it has no position.
bool native_position(NativeFile file, std::uint64_t& position);

// One read of at most `count` bytes at `offset`: bytes read, 0 at the end of
// the file, -1 on an error.
long native_read_at(NativeFile file, std::uint64_t offset, void* destination,
                    std::uint32_t count);

// Copies up to `count` bytes from `offset` of `input` to where `output` stands,
// inside the kernel: bytes copied; 0 where the system cannot copy these two
// files itself (the caller then copies through a buffer), or the input ended.
long native_copy_range(NativeFile input, std::uint64_t offset, NativeFile output,
                       std::uint64_t count);

// A new file with no name (or one that goes when it is closed) in `folder`,
// for a copy of an input. kClosedFile on failure, with `code`.
NativeFile native_unnamed_temp_file(const char* folder, int& code);

// The folder for such files: $TMPDIR or /tmp; Windows' temporary folder.
const char* native_temporary_folder();

// True when `path` names the file open as `file`.
bool native_same_file(NativeFile file, const char* path);

// True when the two paths name the same existing file.
bool native_same_named_file(const char* a, const char* b);

// Lets an output replace the file open as `file`. True when the input can be
// read on afterwards (POSIX: the shared lock is let go); false when it cannot
// (Windows: a file open for reading cannot be replaced), and the input must
// go on from a copy.
bool native_make_way_for_output(NativeFile file);

// Standard output in binary mode, where the system has a text mode.
void native_binary_output();
