#include "platform/file_access.h"

#include <windows.h>

#include <cstring>

const NativeFile kClosedFile = INVALID_HANDLE_VALUE;

namespace {

// Largest single ReadFile or WriteFile request.
constexpr DWORD kMaxRequest = DWORD{1} << 30;

// The temporary output being written, so that Ctrl-C or closing the console
// window removes it instead of leaving it behind.
char g_pending_temp[kOutputPathCapacity];
volatile HANDLE g_pending_handle = INVALID_HANDLE_VALUE;

BOOL WINAPI remove_temp_on_exit(DWORD /*event*/)
{
    const HANDLE handle = g_pending_handle;
    if (handle != INVALID_HANDLE_VALUE) {
        // No sharing was granted, so the file must be closed before it can go.
        g_pending_handle = INVALID_HANDLE_VALUE;
        CloseHandle(handle);
        DeleteFileA(g_pending_temp);
    }
    return FALSE;  // go on to the default handling: the process ends
}

void register_pending_temp(const char* temp_path, HANDLE handle)
{
    std::strcpy(g_pending_temp, temp_path);
    g_pending_handle = handle;
    SetConsoleCtrlHandler(remove_temp_on_exit, TRUE);
}

void forget_pending_temp()
{
    SetConsoleCtrlHandler(remove_temp_on_exit, FALSE);
    g_pending_handle = INVALID_HANDLE_VALUE;
    g_pending_temp[0] = '\0';
}

HANDLE open_file(const char* path, DWORD access, DWORD disposition)
{
    // No sharing: while this program holds the file nobody else may open it.
    return CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void close_if_open(NativeFile& handle)
{
    if (handle != kClosedFile)
        CloseHandle(handle);
    handle = kClosedFile;
}

void discard_temp(FileHolder& holder)
{
    if (holder.temp_path[0] == '\0')
        return;
    forget_pending_temp();
    DeleteFileA(holder.temp_path);
    holder.temp_path[0] = '\0';
}

void end_output(FileHolder& holder)
{
    discard_temp(holder);
    close_if_open(holder.target_lock);
    holder.target_path[0] = '\0';
}

// Gives up an output being prepared; always false, for the caller to return.
bool abandon_output(FileHolder& holder)
{
    end_output(holder);
    return false;
}

// The folder part of `path` ("." for a bare name), for the temporary file.
bool folder_of(const char* path, char* folder)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1))
            last = p;
    if (last == nullptr) {
        std::strcpy(folder, ".");
        return true;
    }
    // Keep the separator when it is the root ("C:\", "\"), drop it otherwise.
    std::size_t length = static_cast<std::size_t>(last - path);
    if (length == 0 || *last == ':' || (length == 2 && path[1] == ':'))
        ++length;
    if (length >= MAX_PATH)
        return false;
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    return true;
}

}  // namespace

bool close_file(FileHolder& holder)
{
    if (holder.handle != kClosedFile) {
        if (holder.temp_path[0] != '\0')
            g_pending_handle = INVALID_HANDLE_VALUE;
        if (!CloseHandle(holder.handle))
            return false;
        holder.handle = kClosedFile;
    }
    end_output(holder);
    return true;
}

bool open_for_read(FileHolder& holder, const char* path)
{
    if (!close_file(holder))
        return false;
    holder.handle = open_file(path, GENERIC_READ, OPEN_EXISTING);
    return holder.handle != kClosedFile;
}

bool file_size(FileHolder& holder, std::uint32_t& size)
{
    DWORD high = 0;
    const DWORD low = GetFileSize(holder.handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    if (high != 0)
        return false;  // 4 GiB or more: never read as a cut copy
    size = low;
    return true;
}

bool read_into(FileHolder& holder, void* destination, std::uint32_t count)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    while (count > 0) {
        DWORD done = 0;
        if (!ReadFile(holder.handle, p, count < kMaxRequest ? count : kMaxRequest, &done, nullptr) ||
            done == 0)
            return false;  // an error, or the file ended first
        p += done;
        count -= done;
    }
    return true;
}

bool open_for_write(FileHolder& holder, const char* path)
{
    if (!close_file(holder))
        return false;
    const std::size_t length = std::strlen(path);
    if (length >= kOutputPathCapacity)
        return false;
    std::memcpy(holder.target_path, path, length + 1);

    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return abandon_output(holder);
        // Opening the existing file for writing (without truncating it) checks
        // that it may be written and that nobody else holds it, and keeps it
        // held until the new contents replace it.
        holder.target_lock = open_file(path, GENERIC_WRITE, OPEN_EXISTING);
        if (holder.target_lock == kClosedFile)
            return abandon_output(holder);
    }

    char folder[MAX_PATH];
    char temp[MAX_PATH];
    if (!folder_of(path, folder) || GetTempFileNameA(folder, "pcx", 0, temp) == 0)
        return abandon_output(holder);
    std::strcpy(holder.temp_path, temp);
    holder.handle = open_file(temp, GENERIC_WRITE, CREATE_ALWAYS);
    if (holder.handle == kClosedFile)
        return abandon_output(holder);
    register_pending_temp(temp, holder.handle);
    return true;
}

bool write_from(FileHolder& holder, const void* source, std::uint32_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        DWORD done = 0;
        if (!WriteFile(holder.handle, p, count < kMaxRequest ? count : kMaxRequest, &done, nullptr) ||
            done == 0)
            return false;
        p += done;
        count -= done;
    }
    return true;
}

bool commit_write(FileHolder& holder)
{
    if (holder.handle == kClosedFile)
        return false;
    g_pending_handle = INVALID_HANDLE_VALUE;
    const bool flushed = FlushFileBuffers(holder.handle) != 0;
    const bool closed = CloseHandle(holder.handle) != 0;
    holder.handle = kClosedFile;
    // The target is held without sharing; it must be let go to be replaced.
    close_if_open(holder.target_lock);
    const bool moved = flushed && closed &&
                       MoveFileExA(holder.temp_path, holder.target_path,
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (moved) {
        forget_pending_temp();
        holder.temp_path[0] = '\0';
    }
    end_output(holder);
    return moved;
}

bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    void* block = buffer.data == nullptr ? HeapAlloc(GetProcessHeap(), 0, count)
                                         : HeapReAlloc(GetProcessHeap(), 0, buffer.data, count);
    if (block == nullptr)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    if (block != nullptr)
        HeapFree(GetProcessHeap(), 0, block);
}
