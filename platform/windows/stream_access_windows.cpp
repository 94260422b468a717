/*
 * Opens inputs for reading at any offset and writes outputs, on Windows. A named disk file is read
 * in place with positioned reads. Standard input, or any source that is not a disk file, is first
 * spooled into a delete-on-close temporary file, so every input ends up with a known size and can
 * be read again. Every copy runs through one static buffer, so calls of spool and copy_to_output
 * must never overlap. prepare_output_over_input must run before an output replaces the file an
 * open input holds, because it moves the input onto a temporary copy.
 */
#include "platform/stream_access.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

// Largest single ReadFile or WriteFile request.
constexpr DWORD kMaxRequest = DWORD{1} << 30;

// The buffer of every copy, and of copying an input into a temporary file.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
// Shared by spool and copy_to_output, which is why neither may run while the other is copying.
std::uint8_t g_copy_buffer[kCopyBufferSize];

// File names and texts are in this code page, the one the program's texts are in.
constexpr UINT kSystemCodePage = 932;

// Any code not listed here, unknown ones included, reads as read_failed.
StreamFailure failure_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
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

// WriteFile may write less than asked, so the loop goes on from where it stopped. A zero-byte
// write counts as failure so the loop cannot spin. Requests are capped because count may exceed a
// DWORD: 3 GiB goes out as three requests of 1 GiB.
bool write_all(HANDLE handle, const void* source, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        const DWORD request = count < kMaxRequest ? static_cast<DWORD>(count) : kMaxRequest;
        DWORD written = 0;
        if (!WriteFile(handle, p, request, &written, nullptr) || written == 0)
            return false;
        p += written;
        count -= written;
    }
    return true;
}

// A null file means standard output.
HANDLE output_handle(OutputStream output)
{
    return output.file == nullptr ? GetStdHandle(STD_OUTPUT_HANDLE) : output.file->handle;
}

// A file in the temporary folder that the system removes once it is closed.
HANDLE anonymous_temp_file()
{
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    // When the buffer is too small, GetTempPathA returns the size it needs, which is what the
    // MAX_PATH test catches.
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "png", 0, path) == 0)
        return INVALID_HANDLE_VALUE;
    // GetTempFileNameA has already created the file; CREATE_ALWAYS truncates it. Share mode 0
    // keeps every other open out.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// Copies everything `source` still holds into an anonymous temporary file and
// makes that the input.
bool spool(HANDLE source, InputStream& input)
{
    const HANDLE temp = anonymous_temp_file();
    if (temp == INVALID_HANDLE_VALUE)
        return false;
    std::uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        // Reads from the source's current file position onward.
        const BOOL ok = ReadFile(source, g_copy_buffer, static_cast<DWORD>(kCopyBufferSize), &got,
                                 nullptr);
        // A pipe whose writer has gone reports ERROR_BROKEN_PIPE: its end.
        if (!ok && GetLastError() != ERROR_BROKEN_PIPE) {
            CloseHandle(temp);
            return false;
        }
        // A zero count ends the copy, both at end of file and after a broken pipe.
        if (got == 0)
            break;
        if (!write_all(temp, g_copy_buffer, got)) {
            CloseHandle(temp);
            return false;
        }
        total += got;
    }
    input.handle = temp;
    input.size = total;
    input.owns_handle = true;
    return true;
}

bool same_file(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION ia;
    BY_HANDLE_FILE_INFORMATION ib;
    return GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace

InputStream closed_input()
{
    return InputStream{kClosedFile, 0, false};
}

bool open_input(InputStream& input, const char* path, StreamFailure& why)
{
    input = closed_input();
    why = StreamFailure::none;
    if (path == nullptr) {
        const HANDLE standard = GetStdHandle(STD_INPUT_HANDLE);
        LARGE_INTEGER size;
        // Standard input redirected from a disk file is read in place and is not owned, so
        // close_input leaves the process's handle open.
        if (GetFileType(standard) == FILE_TYPE_DISK && GetFileSizeEx(standard, &size)) {
            input = InputStream{standard, static_cast<std::uint64_t>(size.QuadPart), false};
            return true;
        }
        // Any spooling failure is reported as read_failed, whatever its cause.
        if (!spool(standard, input)) {
            why = StreamFailure::read_failed;
            return false;
        }
        return true;
    }
    const DWORD attributes = GetFileAttributesA(path);
    // A folder is refused here; a missing path falls through to CreateFileA, which reports it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = StreamFailure::is_folder;
        return false;
    }
    // Read sharing only: other readers are welcome, writers are kept out, and
    // a file someone else holds for writing is refused.
    const HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = failure_of(GetLastError());
        return false;
    }
    LARGE_INTEGER size;
    // A named source that is not a disk file is spooled, and its own handle is closed; the input
    // then owns the temporary copy.
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
        input = InputStream{handle, static_cast<std::uint64_t>(size.QuadPart), true};
        return true;
    }
    const bool spooled = spool(handle, input);
    CloseHandle(handle);
    if (!spooled)
        why = StreamFailure::read_failed;
    return spooled;
}

void close_input(InputStream& input)
{
    // Only owned handles are closed; borrowed standard input stays open.
    if (input.handle != kClosedFile && input.owns_handle)
        CloseHandle(input.handle);
    input = closed_input();
}

// Reads count bytes at offset, passing the offset in OVERLAPPED instead of seeking. It returns
// true with got below count at end of file, and false only on another error. The offset is split
// in two: at = 0x100000010 gives Offset 0x10 and OffsetHigh 1.
bool read_at(InputStream& input, std::uint64_t offset, void* destination, std::size_t count,
             std::size_t& got)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    got = 0;
    while (got < count) {
        const std::size_t left = count - got;
        const DWORD request = left < kMaxRequest ? static_cast<DWORD>(left) : kMaxRequest;
        const std::uint64_t at = offset + got;
        OVERLAPPED position = {};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!ReadFile(input.handle, p + got, request, &n, &position))
            return GetLastError() == ERROR_HANDLE_EOF;
        if (n == 0)
            return true;
        got += n;
    }
    return true;
}

bool write_output(OutputStream output, const void* source, std::size_t count)
{
    return write_all(output_handle(output), source, count);
}

bool copy_to_output(InputStream& input, std::uint64_t offset, std::uint64_t count,
                    OutputStream output)
{
    const HANDLE out = output_handle(output);
    while (count > 0) {
        const std::size_t want = count < kCopyBufferSize ? static_cast<std::size_t>(count) : kCopyBufferSize;
        std::size_t got = 0;
        // A zero read before count is used up means the input is shorter than the range asked for,
        // which fails the copy.
        if (!read_at(input, offset, g_copy_buffer, want, got) || got == 0 ||
            !write_all(out, g_copy_buffer, got))
            return false;
        offset += got;
        count -= got;
    }
    return true;
}

bool prepare_output_over_input(InputStream& input, const char* out_path)
{
    // A missing input or a borrowed standard input is never checked.
    if (input.handle == kClosedFile || !input.owns_handle)
        return true;
    // Asking for no access at all is allowed beside the input's read sharing.
    const HANDLE out = CreateFileA(out_path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return true;  // no file there yet: nothing to make way for
    const bool same = same_file(input.handle, out);
    CloseHandle(out);
    if (!same)
        return true;
    // An open input keeps its file from being replaced; the run goes on from a
    // temporary copy, and the file is let go.
    LARGE_INTEGER start = {};
    // Positioned reads move the handle's file pointer, and spool reads from that pointer, so it is
    // rewound to copy the whole file.
    if (!SetFilePointerEx(input.handle, start, nullptr, FILE_BEGIN))
        return false;
    InputStream copy = closed_input();
    if (!spool(input.handle, copy))
        return false;
    // Closing the original handle lets the file go so it can be replaced; from here the input owns
    // the temporary copy.
    close_input(input);
    input = copy;
    return true;
}

void prepare_binary_output()
{
    // Flushed first so text already buffered goes out before the mode changes.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Converts the one character at the start of text and returns the bytes it took (1 or 2), with its
// UTF-8 bytes in utf8. A byte that does not convert takes 1 byte and leaves utf8_length 0.
std::size_t system_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                std::size_t& utf8_length)
{
    utf8_length = 0;
    if (available == 0)
        return 0;
    const auto first = static_cast<unsigned char>(text[0]);
    // Two bytes only when the first is a lead byte and a second is available; a lead byte at the
    // very end is tried on its own.
    const int length = IsDBCSLeadByteEx(kSystemCodePage, first) && available >= 2 ? 2 : 1;
    wchar_t wide[2];
    const int wide_length =
        MultiByteToWideChar(kSystemCodePage, MB_ERR_INVALID_CHARS, text, length, wide, 2);
    if (wide_length <= 0)
        return 1;
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, wide_length, utf8, 8, nullptr, nullptr);
    if (n <= 0)
        return 1;
    utf8_length = static_cast<std::size_t>(n);
    return static_cast<std::size_t>(length);
}
