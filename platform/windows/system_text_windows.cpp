// The system's error texts and the encoding of names, on Windows.
#include "platform/system_errors.h"
#include "platform/system_text.h"

#include <windows.h>

#include <cstdio>

namespace {

// File names and texts are in this code page, the one the programs' texts are in.
constexpr UINT kSystemCodePage = 932;

}  // namespace

// The calling thread's last error; it must be read straight after the failing call, before
// anything else can reset it.
int last_system_error()
{
    return static_cast<int>(GetLastError());
}

// Writes the system's text for code into text, or "error N" when the system has none or it does
// not fit; a capacity of 0 writes nothing.
void describe_system_error(int code, char* text, std::size_t capacity)
{
    if (capacity == 0)
        return;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, text, static_cast<DWORD>(capacity), nullptr);
    if (n == 0) {
        std::snprintf(text, capacity, "error %d", code);
        return;
    }
    // The system's text ends in a line end and often a full stop.
    DWORD end = n;
    // Trailing CR, LF, spaces and full stops are stripped: a text ending in "denied.\r\n" ends at
    // "denied".
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ' ||
                       text[end - 1] == '.'))
        --end;
    // end never exceeds n, and FormatMessageA counts without the terminator, so this stays inside
    // capacity.
    text[end] = '\0';
}

bool names_are_utf8()
{
    // Names are in the code page, not UTF-8.
    return false;
}

std::size_t code_page_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                   std::size_t& utf8_length)
{
    utf8_length = 0;
    if (available == 0)
        return 0;
    const auto first = static_cast<unsigned char>(text[0]);
    // Two bytes only for a lead byte with a second byte available; an unconvertible start takes 1
    // byte and gives utf8_length 0.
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

// Returns the length of the code page bytes for code_point, or 0 when the code page cannot
// represent it.
std::size_t code_point_to_code_page(std::uint32_t code_point, char text[8])
{
    wchar_t wide[2];
    int wide_length = 1;
    if (code_point >= 0x10000) {
        // A surrogate pair.
        const std::uint32_t above = code_point - 0x10000;
        // Example: U+1F600 gives above = 0xF600, so wide[0] = 0xD83D and wide[1] = 0xDE00.
        wide[0] = static_cast<wchar_t>(0xD800 + (above >> 10));
        wide[1] = static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
        wide_length = 2;
    } else {
        wide[0] = static_cast<wchar_t>(code_point);
    }
    BOOL used_default = FALSE;
    const int n = WideCharToMultiByte(kSystemCodePage, WC_NO_BEST_FIT_CHARS, wide, wide_length, text, 8, nullptr,
                                      &used_default);
    // With no best fit allowed, a character the code page lacks becomes the default character, so
    // used_default turns the result into 0.
    return n > 0 && !used_default ? static_cast<std::size_t>(n) : 0;
}

int closed_stream_error()
{
    // The code reported for an operation on a stream found closed.
    return ERROR_INVALID_HANDLE;
}
