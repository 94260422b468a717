// The file layer's calls on Windows.
#include "platform/file_access.h"
#include "platform/file_primitives.h"

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <cstring>
#include <mutex>

const NativeFile kClosedFile = INVALID_HANDLE_VALUE;

namespace {

// The temporary outputs being written (one per worker when pngchunk-cli works
// on several files), so that Ctrl-C or closing the console window removes
// them instead of leaving them behind. The handler runs in a thread of its
// own: whoever takes a slot's handle out of it (an atomic exchange) closes it.
constexpr int kMostOutputs = 256;
struct OutputSlot {
    bool used = false;  // under g_slots_mutex
    std::atomic<HANDLE> temp_handle{INVALID_HANDLE_VALUE};
    char temp_path[kOutputPathCapacity];
};
OutputSlot g_slots[kMostOutputs];
std::mutex g_slots_mutex;
int g_slots_used = 0;

BOOL WINAPI remove_temps_on_exit(DWORD /*event*/)
{
    for (OutputSlot& slot : g_slots) {
        const HANDLE handle = slot.temp_handle.exchange(INVALID_HANDLE_VALUE);
        if (handle != INVALID_HANDLE_VALUE) {
            // No sharing was granted, so the file must be closed before it can go.
            CloseHandle(handle);
            DeleteFileA(slot.temp_path);
        }
    }
    return FALSE;  // go on to the default handling: the process ends
}

// Gives the new file `to` the access control list of the file `from` it
// replaces, inherited entries inherited again, so that the replacement is open
// to exactly whom the file was. False when it cannot be read or set.
bool copy_access(HANDLE from, HANDLE to)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                   : UNPROTECTED_DACL_SECURITY_INFORMATION;
    const DWORD set = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return set == ERROR_SUCCESS;
}

bool take_output_slot(FileHolder& holder)
{
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    for (int i = 0; i < kMostOutputs; ++i) {
        if (g_slots[i].used)
            continue;
        g_slots[i].used = true;
        holder.slot = i;
        if (g_slots_used++ == 0)
            SetConsoleCtrlHandler(remove_temps_on_exit, TRUE);
        return true;
    }
    return false;
}

void register_pending_temp(FileHolder& holder, const char* temp_path, HANDLE handle)
{
    OutputSlot& slot = g_slots[holder.slot];
    std::strcpy(slot.temp_path, temp_path);
    slot.temp_handle.store(handle);
}

void forget_pending_temp(FileHolder& holder)
{
    if (holder.slot >= 0)
        g_slots[holder.slot].temp_handle.store(INVALID_HANDLE_VALUE);
}

HANDLE open_file(const char* path, DWORD access, DWORD disposition)
{
    // No sharing: while this program holds the file nobody else may open it.
    return CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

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

}  // namespace

bool native_open_for_read(const char* path, NativeFile& file)
{
    file = open_file(path, GENERIC_READ, OPEN_EXISTING);
    return file != kClosedFile;
}

namespace {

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

bool native_close(NativeFile file)
{
    // A pending temporary output's handle is taken out of its slot first, so
    // that the Ctrl-C handler cannot close it a second time.
    for (OutputSlot& slot : g_slots) {
        HANDLE expected = file;
        if (slot.temp_handle.compare_exchange_strong(expected, INVALID_HANDLE_VALUE))
            break;
    }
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
        holder.target_lock = open_file(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, OPEN_EXISTING);
        if (holder.target_lock == kClosedFile)
            return false;
    }

    char folder[MAX_PATH];
    char temp[MAX_PATH];
    if (!folder_of(path, folder) || GetTempFileNameA(folder, "pcx", 0, temp) == 0)
        return false;
    std::strcpy(holder.temp_path, temp);
    holder.output = OutputKind::named_temp;
    holder.handle = open_file(temp, GENERIC_WRITE | WRITE_DAC, CREATE_ALWAYS);
    if (holder.handle == kClosedFile)
        return false;
    register_pending_temp(holder, temp, holder.handle);
    if (holder.target_existed && !copy_access(holder.target_lock, holder.handle)) {
        holder.failure = OutputFailure::access_not_kept;
        return false;
    }
    return true;
}

bool native_sync(NativeFile file)
{
    return FlushFileBuffers(file) != 0;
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

void enter_worker_thread()
{
    // Ctrl-C reaches a handler thread of the system's own on Windows.
}

void native_end_output(FileHolder& holder)
{
    if (holder.slot < 0)
        return;
    std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_slots[holder.slot].temp_handle.store(INVALID_HANDLE_VALUE);
    g_slots[holder.slot].used = false;
    holder.slot = -1;
    if (--g_slots_used == 0)
        SetConsoleCtrlHandler(remove_temps_on_exit, FALSE);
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
