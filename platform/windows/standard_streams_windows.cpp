// The standard streams as the program found them, on Windows.
#include "platform/standard_streams.h"

#include <windows.h>

namespace {

bool g_closed[3] = {false, false, false};

const DWORD kStandardHandles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

bool is_console(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

void guard_standard_streams()
{
    // A process started with a standard handle closed has none there; the
    // runtime's descriptors 0 to 2 then stand for nothing. The null device
    // takes their place, and the stream counts as closed.
    for (int fd = 0; fd < 3; ++fd) {
        const HANDLE handle = GetStdHandle(kStandardHandles[fd]);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN)
            continue;
        g_closed[fd] = true;
        const HANDLE null_device =
            CreateFileA("NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (null_device != INVALID_HANDLE_VALUE)
            SetStdHandle(kStandardHandles[fd], null_device);
    }
}

void end_if_reader_gone()
{
    // No SIGPIPE: the write failed (ERROR_NO_DATA), and that is reported.
}

bool standard_input_was_closed()
{
    return g_closed[0];
}

bool standard_output_was_closed()
{
    return g_closed[1];
}

bool standard_input_is_terminal()
{
    return !g_closed[0] && is_console(STD_INPUT_HANDLE);
}

bool standard_output_is_terminal()
{
    return !g_closed[1] && is_console(STD_OUTPUT_HANDLE);
}

bool names_standard_output(const char*)
{
    // No path names standard output on Windows but "-", which callers take first.
    return false;
}

bool standard_error_is_terminal()
{
    return !g_closed[2] && is_console(STD_ERROR_HANDLE);
}

bool close_standard_output(int& code)
{
    // Writes to a console, a pipe or a file are complete when WriteFile
    // returns; there is nothing more to report at the end.
    code = 0;
    return true;
}
