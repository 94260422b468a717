// Outputs on Windows: a temporary file beside the target, given the target's
// access control list, and moved over it by the commit while the target is
// held; and the identity the commit checks the target by.
#include "platform/file_access.h"
#include "platform/file_primitives.h"
#include "platform/windows/file_lock.h"
#include "platform/windows/output_slots.h"
#include "platform/windows/security_descriptor.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace {

// The folder part of `path` ("." for a bare name), for the temporary file.
// Paths are in the process code page: in code page 932 the second byte of
// many characters (表, ソ, 予, 能) is 0x5C, the byte of '\\', so the path is
// walked character by character, never byte by byte.
bool folder_of(const char* path, char* folder)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; p += IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0' ? 2 : 1)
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

std::int64_t ticks(const FILETIME& time)
{
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

bool native_identify(NativeFile file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity.known = true;
    identity.device = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    identity.modified = ticks(info.ftLastWriteTime);
    // The change time (attributes, security) where the file system keeps one.
    FILE_BASIC_INFO basic;
    identity.changed = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)
                           ? static_cast<std::int64_t>(basic.ChangeTime.QuadPart)
                           : 0;
    return true;
}

bool native_file_times(NativeFile file, FileTimes& times)
{
    FILETIME accessed;
    FILETIME modified;
    if (!GetFileTime(file, nullptr, &accessed, &modified))
        return false;
    times = FileTimes{true, ticks(accessed), 0, ticks(modified), 0};
    return true;
}

bool native_set_file_times(NativeFile file, const FileTimes& times)
{
    auto filetime = [](std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
    };
    const FILETIME accessed = filetime(times.accessed);
    const FILETIME modified = filetime(times.modified);
    return SetFileTime(file, nullptr, &accessed, &modified) != 0;
}

bool native_identify_path(const char* path, FileIdentity& identity)
{
    // No access at all asked for: allowed beside any other program's sharing.
    const HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = native_identify(file, identity);
    CloseHandle(file);
    return known;
}

bool native_identify_target(const FileHolder& holder, FileIdentity& identity)
{
    // The target has been held without sharing since the output was prepared.
    return holder.target_lock != kClosedFile && native_identify(holder.target_lock, identity);
}

bool native_prepare_output(FileHolder& holder, const char* path)
{
    if (!take_output_slot(holder))
        return false;
    const std::size_t length = std::strlen(path);
    if (length >= kOutputPathCapacity)
        return false;
    std::memcpy(holder.target_path, path, length + 1);

    const DWORD attributes = GetFileAttributesA(path);
    holder.target_existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (holder.target_existed) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return false;
        // Opening the existing file for writing (without truncating it) checks
        // that it may be written and that nobody else holds it, and keeps it
        // held until the new contents replace it; its identity and access
        // control list are read through it.
        holder.target_lock = open_locked(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING);
        if (holder.target_lock == kClosedFile)
            return false;
    }

    char folder[MAX_PATH];
    char temp[MAX_PATH];
    if (!folder_of(path, folder) || GetTempFileNameA(folder, "pcx", 0, temp) == 0)
        return false;
    std::strcpy(holder.temp_path, temp);
    holder.output = OutputKind::named_temp;
    holder.handle = open_locked(temp, GENERIC_WRITE | WRITE_DAC, CREATE_ALWAYS);
    if (holder.handle == kClosedFile)
        return false;
    register_pending_temp(holder, temp, holder.handle);
    if (holder.target_existed && !copy_access(holder.target_lock, holder.handle)) {
        holder.failure = OutputFailure::access_not_kept;
        return false;
    }
    return true;
}

bool native_publish_output(FileHolder& holder)
{
    const bool closed = native_close(holder.handle);
    // The target is held without sharing; it must be let go to be replaced.
    if (holder.target_lock != kClosedFile) {
        CloseHandle(holder.target_lock);
        holder.target_lock = kClosedFile;
    }
    if (!closed || MoveFileExA(holder.temp_path, holder.target_path,
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return false;
    forget_pending_temp(holder);
    holder.temp_path[0] = '\0';
    return true;
}

void native_remove_temp(FileHolder& holder)
{
    forget_pending_temp(holder);
    DeleteFileA(holder.temp_path);
    holder.temp_path[0] = '\0';
}
