/*
 * Converts one command-line argument to UTF-8. Where names are already UTF-8 it checks them;
 * otherwise it converts them one character at a time from the system code page.
 */
#include "cli/command_line_text.h"

#include "platform/system_text.h"
#include "png/utf8.h"

#include <cstring>

bool argument_to_utf8(const char* argument, std::string& utf8)
{
    const std::size_t length = std::strlen(argument);
    utf8.clear();
    if (names_are_utf8()) {
        // The bytes are kept even when they are not valid UTF-8; only the return value tells.
        utf8.assign(argument, length);
        return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(argument), length);
    }
    std::size_t at = 0;
    while (at < length) {
        char converted[8];
        std::size_t converted_length = 0;
        at += code_page_char_to_utf8(argument + at, length - at, converted, converted_length);
        // A character that yields no UTF-8 bytes fails the whole argument and leaves `utf8` partly
        // filled.
        if (converted_length == 0)
            return false;
        utf8.append(converted, converted_length);
    }
    return true;
}
