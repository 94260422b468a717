// The calls each system provides to the file layer (file_access.cpp), which
// keeps the contracts of file_access.h once on top of them. Only the platform
// layer includes this header.
#pragma once

#include "platform/file_access.h"

#include <cstdint>

// Opens an existing file for reading, held for this program alone, without
// waiting for a peer (a FIFO with no writer opens and reads as empty).
bool native_open_for_read(const char* path, NativeFile& file);

// The identity of an open regular file (file_access.h), known. False for any
// other file, or when the system cannot say.
bool native_identify(NativeFile file, FileIdentity& identity);

// The identity of the regular file at `path`, known; false when there is none.
bool native_identify_path(const char* path, FileIdentity& identity);

// The identity of the file a prepared output would replace now: whatever
// has the target's name (POSIX), or the target held since the output was
// prepared (Windows). False when there is none.
bool native_identify_target(const FileHolder& holder, FileIdentity& identity);

// True when the system reported no error while closing.
bool native_close(NativeFile file);

// The access and modification times of an open file, and setting them on one open for writing.
bool native_file_times(NativeFile file, FileTimes& times);
bool native_set_file_times(NativeFile file, const FileTimes& times);

// The file's size, and whether it is known before the file is read.
bool native_size(NativeFile file, std::uint64_t& size, bool& known);

// One read or write of at most `count` bytes, repeated when a signal
// interrupts it before any byte moved. Bytes moved (0 at the end of a file),
// or -1 on an error.
long native_read(NativeFile file, void* destination, std::uint32_t count);
long native_write(NativeFile file, const void* source, std::uint32_t count);

// Fills a closed holder for a new output to `path`: handle, output kind,
// target and temporary paths, target lock. On false the caller ends the
// output (native_end_output) and closes what was opened.
bool native_prepare_output(FileHolder& holder, const char* path);

// Flushes a file's data to the disk.
bool native_sync(NativeFile file);

// Gives a synced temporary output its target's name, closing its handle.
// False when it could not; the target is then as it was and no temporary
// name is left (the caller still removes holder.temp_path if set).
bool native_publish_output(FileHolder& holder);

// Removes a named temporary output whose handle is already closed.
void native_remove_temp(FileHolder& holder);

#ifndef _WIN32
// Ends the process by `signal_number` as its default action would: after the
// commits under way complete, with every named temporary output removed.
[[noreturn]] void native_end_by_signal(int signal_number);
#endif

// Undoes what native_prepare_output set up beyond the holder's fields; does
// nothing when the holder has no output, so it may be called any number of times.
void native_end_output(FileHolder& holder);
