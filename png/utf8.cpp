#include "png/utf8.h"

namespace {

bool in_range(std::uint8_t byte, std::uint8_t least, std::uint8_t most)
{
    return byte >= least && byte <= most;
}

}  // namespace

Utf8Char read_utf8_char(const std::uint8_t* text, std::size_t available)
{
    const std::uint8_t first = text[0];
    if (first < 0x80)
        return Utf8Char{true, first, 1};
    // The well-formed sequences (Unicode, table 3-7): the length a lead byte
    // announces, and the range its second byte must fall in.
    std::size_t length = 0;
    std::uint8_t second_least = 0x80;
    std::uint8_t second_most = 0xBF;
    std::uint32_t value = 0;
    if (in_range(first, 0xC2, 0xDF)) {
        length = 2;
        value = first & 0x1Fu;
    } else if (in_range(first, 0xE0, 0xEF)) {
        length = 3;
        value = first & 0x0Fu;
        if (first == 0xE0)
            second_least = 0xA0;  // no overlong forms
        if (first == 0xED)
            second_most = 0x9F;  // no surrogates
    } else if (in_range(first, 0xF0, 0xF4)) {
        length = 4;
        value = first & 0x07u;
        if (first == 0xF0)
            second_least = 0x90;
        if (first == 0xF4)
            second_most = 0x8F;  // nothing past U+10FFFF
    } else {
        return Utf8Char{false, 0, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool fits = i < available &&
                          (i == 1 ? in_range(text[i], second_least, second_most)
                                  : in_range(text[i], 0x80, 0xBF));
        if (!fits)
            return Utf8Char{false, 0, i};
        value = (value << 6) | (text[i] & 0x3Fu);
    }
    return Utf8Char{true, value, length};
}

bool is_valid_utf8(const std::uint8_t* text, std::size_t length)
{
    std::size_t at = 0;
    while (at < length) {
        // ASCII runs are by far the most common: no decoding for them.
        if (text[at] < 0x80) {
            ++at;
            continue;
        }
        const Utf8Char c = read_utf8_char(text + at, length - at);
        if (!c.valid)
            return false;
        at += c.length;
    }
    return true;
}

std::size_t write_utf8_char(std::uint32_t code_point, std::uint8_t out[4])
{
    if (code_point < 0x80) {
        out[0] = static_cast<std::uint8_t>(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (code_point >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (code_point >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (code_point >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
    return 4;
}
