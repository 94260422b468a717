#include "console/chunk_listing.h"

#include "platform/console_io.h"
#include "png/chunk_type_text.h"

#include <cstring>

namespace {

// Writes the decimal digits of `value` right-aligned in `width` columns
// (blank-padded; wider numbers take what they need). Returns the bytes written.
std::size_t format_unsigned(char* out, std::uint32_t value, std::size_t width)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t written = 0;
    while (written + count < width)
        out[written++] = ' ';
    while (count > 0)
        out[written++] = digits[--count];
    return written;
}

// The listing's count as decimal text, counted up in place: a listing can
// have millions of lines, and this spares converting each number anew.
struct DecimalCounter {
    char digits[11] = {'0'};  // most significant first; room for 2^31
    std::size_t length = 1;

    void increment()
    {
        std::size_t i = length;
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i > 0) {
            ++digits[i - 1];
            return;
        }
        // All nines: one digit more, a 1 in front of the zeros.
        std::memmove(digits + 1, digits, length);
        digits[0] = '1';
        ++length;
    }
};

std::size_t compose_chunk_line(char* out, const char* number, std::size_t number_length,
                               const std::uint8_t* type, std::uint32_t length, const char* line_end)
{
    std::size_t n = number_length;
    std::memcpy(out, number, number_length);
    std::memcpy(out + n, " : ", 3);
    n += 3;
    char type_text[kTypeSize + 1];
    make_type_text(type, type_text);
    for (const char* c = type_text; *c != '\0'; ++c)
        out[n++] = *c;
    out[n++] = ' ';
    n += format_unsigned(out + n, length, 8);
    std::memcpy(out + n, " byte", 5);
    n += 5;
    for (const char* end = line_end; *end != '\0' && n < kListingLineCapacity; ++end)
        out[n++] = *end;
    return n;
}

}  // namespace

std::size_t format_chunk_line(char* out, std::int32_t number, const std::uint8_t* type,
                              std::uint32_t length, const char* line_end)
{
    // The count never goes negative: it starts at 0 and only grows.
    char digits[10];
    const std::size_t digit_count = format_unsigned(digits, static_cast<std::uint32_t>(number), 0);
    return compose_chunk_line(out, digits, digit_count, type, length, line_end);
}

std::int32_t list_chunks(ChunkCursor& cursor)
{
    const char* end = line_end();
    std::int32_t count = 0;
    DecimalCounter number;
    // Lines are gathered here and handed on in large pieces.
    char lines[1 << 16];
    std::size_t used = 0;
    while (next_chunk(cursor)) {
        if (used > sizeof lines - kListingLineCapacity) {
            write_bytes(lines, used);
            used = 0;
        }
        used += compose_chunk_line(lines + used, number.digits, number.length,
                                   cursor.pos + kTypeOffset, chunk_length(cursor), end);
        number.increment();
        ++count;
    }
    write_bytes(lines, used);
    return count;
}
