// The file layer's plain calls on Windows: opening for reading, reading,
// writing, sizes, syncing and closing.
#include "platform/file_access.h"
#include "platform/file_primitives.h"
#include "platform/windows/file_lock.h"
#include "platform/windows/output_slots.h"

#include <windows.h>

#include <cstdint>

const NativeFile kClosedFile = INVALID_HANDLE_VALUE;

bool native_open_for_read(const char* path, NativeFile& file)
{
    file = open_locked(path, GENERIC_READ, OPEN_EXISTING);
    return file != kClosedFile;
}

bool native_close(NativeFile file)
{
    take_pending_handle(file);
    return CloseHandle(file) != 0;
}

bool native_size(NativeFile file, std::uint64_t& size, bool& known)
{
    // Only a disk file has a size before it is read; pipes and devices are
    // read to their end.
    known = GetFileType(file) == FILE_TYPE_DISK;
    size = 0;
    if (!known)
        return true;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    size = (std::uint64_t{high} << 32) | low;
    return true;
}

long native_read(NativeFile file, void* destination, std::uint32_t count)
{
    DWORD done = 0;
    if (!ReadFile(file, destination, count, &done, nullptr))
        // The writer of a pipe closing is its end, not an error.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(done);
}

long native_write(NativeFile file, const void* source, std::uint32_t count)
{
    DWORD done = 0;
    if (!WriteFile(file, source, count, &done, nullptr))
        return -1;
    return static_cast<long>(done);
}

bool native_sync(NativeFile file)
{
    return FlushFileBuffers(file) != 0;
}
