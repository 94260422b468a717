#include "console/chunk_listing.h"

#include "platform/console_io.h"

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

}  // namespace

std::size_t format_chunk_line(char* out, std::int32_t number, const std::uint8_t* type,
                              std::uint32_t length, const char* line_end)
{
    std::size_t n = 0;
    // The count never goes negative: it starts at 0 and only grows.
    n += format_unsigned(out + n, static_cast<std::uint32_t>(number), 0);
    std::memcpy(out + n, " : ", 3);
    n += 3;
    for (std::uint32_t i = 0; i < kTypeSize && type[i] != 0; ++i)
        out[n++] = static_cast<char>(type[i]);
    out[n++] = ' ';
    n += format_unsigned(out + n, length, 8);
    std::memcpy(out + n, " byte", 5);
    n += 5;
    for (const char* end = line_end; *end != '\0' && n < kListingLineCapacity; ++end)
        out[n++] = *end;
    return n;
}

std::int32_t list_chunks(ChunkCursor& cursor)
{
    const char* end = line_end();
    std::int32_t count = 0;
    char line[kListingLineCapacity];
    while (next_chunk(cursor)) {
        const std::size_t n =
            format_chunk_line(line, count, cursor.pos + kTypeOffset, chunk_length(cursor), end);
        write_bytes(line, n);
        ++count;
    }
    return count;
}
