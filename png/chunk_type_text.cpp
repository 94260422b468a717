/*
 * Turns four type bytes into a zero-terminated string for display, putting '?' in place of bytes
 * that are not shown. The two makers differ in which bytes they replace and in whether a zero byte
 * ends the text.
 */
#include "png/chunk_type_text.h"

#include "png/chunk_format.h"

bool is_control_byte(std::uint8_t byte)
{
    return (byte >= 0x01 && byte <= 0x1F) || byte == 0x7F;
}

void make_type_text(const std::uint8_t* type, char text[5])
{
    std::uint32_t i = 0;
    for (; i < kTypeSize && type[i] != 0; ++i)
        text[i] = is_control_byte(type[i]) ? '?' : static_cast<char>(type[i]);
    text[i] = '\0';
}

void make_printable_type_text(const std::uint8_t* type, char text[5])
{
    for (std::uint32_t i = 0; i < kTypeSize; ++i)
        text[i] = type[i] >= 0x20 && type[i] <= 0x7E ? static_cast<char>(type[i]) : '?';
    text[kTypeSize] = '\0';
}
