/*
 * Decodes and checks UTF-8 from one table of lead bytes. lead_of tells, for each first byte, how
 * many bytes its character takes, the range its second byte must fall in and the bits it
 * contributes. read_utf8_char (a character at a time) and feed_utf8 (a stream split anywhere) both
 * follow that table, so they refuse the same sequences. is_valid_utf8 is one feed followed by
 * utf8_complete, and write_utf8_char goes the other way, from code point to bytes.
 */
#include "png/utf8.h"

namespace {

bool in_range(std::uint8_t byte, std::uint8_t least, std::uint8_t most)
{
    return byte >= least && byte <= most;
}

// What a lead byte announces (Unicode, table 3-7): the bytes of its
// character, and the range its second byte must fall in. Length 0 for a
// byte that starts no character.
struct Utf8Lead {
    std::size_t length;
    // Only the second byte gets a narrower range; every later continuation byte is 0x80-0xBF.
    std::uint8_t second_least;
    std::uint8_t second_most;
    std::uint32_t bits;  // the lead byte's share of the code point
};

Utf8Lead lead_of(std::uint8_t first)
{
    // ASCII is a whole character; the second-byte range is never used for length 1.
    if (first < 0x80)
        return Utf8Lead{1, 0x80, 0xBF, first};
    // C0 and C1 fall through to length 0, since they could only begin overlong two-byte forms.
    if (in_range(first, 0xC2, 0xDF))
        return Utf8Lead{2, 0x80, 0xBF, first & 0x1Fu};
    if (in_range(first, 0xE0, 0xEF)) {
        // No overlong forms after E0, no surrogates after ED.
        return Utf8Lead{3, std::uint8_t(first == 0xE0 ? 0xA0 : 0x80), std::uint8_t(first == 0xED ? 0x9F : 0xBF),
                        first & 0x0Fu};
    }
    if (in_range(first, 0xF0, 0xF4)) {
        // No overlong forms after F0, nothing past U+10FFFF after F4.
        return Utf8Lead{4, std::uint8_t(first == 0xF0 ? 0x90 : 0x80), std::uint8_t(first == 0xF4 ? 0x8F : 0xBF),
                        first & 0x07u};
    }
    // Continuation bytes 80-BF, C0, C1 and F5-FF start no character.
    return Utf8Lead{0, 0, 0, 0};
}

}  // namespace

Utf8Char read_utf8_char(const std::uint8_t* text, std::size_t available)
{
    const Utf8Lead lead = lead_of(text[0]);
    if (lead.length == 0)
        return Utf8Char{false, 0, 1};
    std::uint32_t value = lead.bits;
    // Each further byte must be present and in range. The first that is not ends the invalid
    // subpart, whose length is the i bytes accepted so far: E6 97 'x' gives length 2, and a lone
    // E6 at the end of the text gives 1.
    for (std::size_t i = 1; i < lead.length; ++i) {
        const bool fits = i < available && (i == 1 ? in_range(text[i], lead.second_least, lead.second_most)
                                                   : in_range(text[i], 0x80, 0xBF));
        if (!fits)
            return Utf8Char{false, 0, i};
        // Six bits per continuation byte: E6 97 A5 builds 0x6, then 0x197, then 0x65E5.
        value = (value << 6) | (text[i] & 0x3Fu);
    }
    return Utf8Char{true, value, lead.length};
}

bool is_valid_utf8(const std::uint8_t* text, std::size_t length)
{
    Utf8Stream stream;
    // One feed over the whole text, then the check that no character was left open.
    feed_utf8(stream, text, length);
    return utf8_complete(stream);
}

std::size_t write_utf8_char(std::uint32_t code_point, std::uint8_t out[4])
{
    if (code_point < 0x80) {
        out[0] = static_cast<std::uint8_t>(code_point);
        return 1;
    }
    // U+00E9 gives C3 A9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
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

void feed_utf8(Utf8Stream& stream, const std::uint8_t* bytes, std::size_t count)
{
    // Stops at the first invalid byte; once valid is false, later calls read nothing.
    for (std::size_t i = 0; i < count && stream.valid; ++i) {
        const std::uint8_t byte = bytes[i];
        if (stream.continuations > 0) {
            // The lead's narrowed range applies to the first continuation only, and it is reset to
            // 80-BF right after.
            if (!in_range(byte, stream.next_least, stream.next_most)) {
                stream.valid = false;
                return;
            }
            --stream.continuations;
            stream.code_point = (stream.code_point << 6) | (byte & 0x3Fu);
            // started counts the bytes of the open character and drops to 0 with its last byte, so
            // code_point is whole only then.
            stream.started = stream.continuations > 0 ? std::uint8_t(stream.started + 1) : 0;
            stream.next_least = 0x80;
            stream.next_most = 0xBF;
            continue;
        }
        if (byte < 0x80)
            continue;  // runs of ASCII, by far the most common, cost one test a byte
        const Utf8Lead lead = lead_of(byte);
        if (lead.length == 0) {
            stream.valid = false;
            return;
        }
        // A valid lead opens a character: F0, for example, needs three more, the first of them
        // 90-BF.
        stream.continuations = static_cast<std::uint8_t>(lead.length - 1);
        stream.started = 1;
        stream.next_least = lead.second_least;
        stream.next_most = lead.second_most;
        stream.code_point = lead.bits;
    }
}

bool utf8_complete(const Utf8Stream& stream)
{
    // Input that ends inside a character, such as after a lone C3, is still valid but not
    // complete.
    return stream.valid && stream.continuations == 0;
}
