// The system's error texts and the encoding of names, on POSIX systems.
#include "platform/system_errors.h"
#include "platform/system_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int last_system_error()
{
    return errno;
}

void describe_system_error(int code, char* text, std::size_t capacity)
{
    if (capacity == 0)
        return;
    // The GNU strerror_r returns its text, which need not be in `text`.
    const char* reason = strerror_r(code, text, capacity);
    if (reason != text)
        std::snprintf(text, capacity, "%s", reason);
}

bool names_are_utf8()
{
    return true;
}

std::size_t code_page_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                   std::size_t& utf8_length)
{
    // Names are UTF-8 here: nothing converts, and nothing asks for it.
    (void)text;
    (void)utf8;
    utf8_length = 0;
    return available > 0 ? 1 : 0;
}

std::size_t code_point_to_code_page(std::uint32_t code_point, char text[8])
{
    // Names are UTF-8 here: nothing converts, and nothing asks for it.
    (void)code_point;
    (void)text;
    return 0;
}

int closed_stream_error()
{
    return EBADF;
}
