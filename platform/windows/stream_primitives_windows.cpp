// The stream layer's calls on Windows.
#include "platform/file_primitives.h"
#include "platform/standard_streams.h"
#include "platform/stream_primitives.h"
#include "platform/system_errors.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

StreamFailure stream_failure_of(int code)
{
    switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        return StreamFailure::not_found;
    case ERROR_ACCESS_DENIED:
        return StreamFailure::no_permission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return StreamFailure::locked;
    default:
        return StreamFailure::read_failed;
    }
}

bool native_open_shared(const char* path, NativeFile& file, StreamFailure& why, int& code)
{
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = StreamFailure::is_folder;
        code = 0;
        return false;
    }
    // Read sharing only: other readers are welcome, writers are kept out, and
    // a file someone else holds for writing is refused.
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        code = static_cast<int>(GetLastError());
        why = stream_failure_of(code);
        return false;
    }
    file = handle;
    return true;
}

NativeFile native_standard_input()
{
    return GetStdHandle(STD_INPUT_HANDLE);
}

NativeFile native_standard_output()
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool native_position(NativeFile file, std::uint64_t& position)
{
    LARGE_INTEGER zero = {};
    LARGE_INTEGER at = {};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT))
        return false;
    position = static_cast<std::uint64_t>(at.QuadPart);
    return true;
}

long native_read_at(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count)
{
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(file, destination, count, &n, &position))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long>(n);
}

long native_copy_range(NativeFile /*input*/, std::uint64_t /*offset*/, NativeFile /*output*/,
                       std::uint64_t /*count*/)
{
    return 0;  // no kernel copy between open handles: the caller copies through its buffer
}

NativeFile native_unnamed_temp_file(const char* folder, int& code)
{
    char path[MAX_PATH + 1];
    if (GetTempFileNameA(folder, "png", 0, path) == 0) {
        code = static_cast<int>(GetLastError());
        return kClosedFile;
    }
    // Removed by the system once closed, whatever ends the program.
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        code = static_cast<int>(GetLastError());
        DeleteFileA(path);
    }
    return file;
}

const char* native_temporary_folder()
{
    // Asked once, however many threads copy inputs at once (check -j).
    static const std::string folder = [] {
        char path[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof path, path);
        return length == 0 || length > MAX_PATH ? std::string(".") : std::string(path, length);
    }();
    return folder.c_str();
}

namespace {

// A handle for looking at `path`: no access at all is allowed beside any sharing.
HANDLE open_to_look_at(const char* path)
{
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool same_file_handles(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION a_info;
    BY_HANDLE_FILE_INFORMATION b_info;
    return GetFileInformationByHandle(a, &a_info) && GetFileInformationByHandle(b, &b_info) &&
           a_info.dwVolumeSerialNumber == b_info.dwVolumeSerialNumber &&
           a_info.nFileIndexHigh == b_info.nFileIndexHigh && a_info.nFileIndexLow == b_info.nFileIndexLow;
}

}  // namespace

bool native_same_file(NativeFile file, const char* path)
{
    const HANDLE other = open_to_look_at(path);
    if (other == INVALID_HANDLE_VALUE)
        return false;
    const bool same = same_file_handles(file, other);
    CloseHandle(other);
    return same;
}

bool native_same_named_file(const char* a, const char* b)
{
    const HANDLE first = open_to_look_at(a);
    if (first == INVALID_HANDLE_VALUE)
        return false;
    const bool same = native_same_file(first, b);
    CloseHandle(first);
    return same;
}

bool native_make_way_for_output(NativeFile /*file*/)
{
    return false;  // an open file cannot be replaced: the input goes on from a copy
}

void native_binary_output()
{
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
