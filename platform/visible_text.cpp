/*
 * Replaces control bytes with '?' one byte at a time; when names_are_utf8 reports UTF-8, a C2 lead
 * byte followed by 80 to 9F is taken as one two-byte C1 control. The C-string overload measures
 * with strlen and hands on to the length overload.
 */
#include "platform/visible_text.h"

#include "platform/system_text.h"

#include <cstring>

std::string visible_text(const char* text)
{
    return visible_text(text, std::strlen(text));
}

std::string visible_text(const char* text, std::size_t length)
{
    const bool utf8 = names_are_utf8();
    std::string shown;
    shown.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (utf8 && byte == 0xC2 && i + 1 < length &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown += '?';  // one C1 control, two bytes
            // Skips the pair's second byte, so C2 85 41 shows as "?A"; a C2 as the very last byte
            // is kept.
            ++i;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}
