/*
 * Checks UTF-8 split across pieces with less state than a full decoder: only how many continuation
 * bytes the open character still needs and the range of the next one, with no code point and no
 * count of bytes seen.
 */
#include "png/utf8_stream.h"

void feed_utf8(Utf8Stream& stream, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count && stream.valid; ++i) {
        const std::uint8_t byte = bytes[i];
        if (stream.continuations > 0) {
            if (byte < stream.next_least || byte > stream.next_most) {
                stream.valid = false;
                return;
            }
            // Only the first continuation has a narrowed range; the rest take 80-BF.
            --stream.continuations;
            stream.next_least = 0x80;
            stream.next_most = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;
        // A lead byte: how many bytes follow, and the range of the first of
        // them (Unicode, table 3-7).
        if (byte >= 0xC2 && byte <= 0xDF) {
            stream.continuations = 1;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            stream.continuations = 2;
            if (byte == 0xE0)
                stream.next_least = 0xA0;  // no overlong forms
            if (byte == 0xED)
                stream.next_most = 0x9F;  // no surrogates
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            stream.continuations = 3;
            if (byte == 0xF0)
                stream.next_least = 0x90;
            if (byte == 0xF4)
                stream.next_most = 0x8F;  // nothing past U+10FFFF
        } else {
            // 80-C1 and F5-FF start no character; the loop condition then stops at this byte.
            stream.valid = false;
        }
    }
}

bool utf8_complete(const Utf8Stream& stream)
{
    return stream.valid && stream.continuations == 0;
}
