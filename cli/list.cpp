#include "cli/commands.h"
#include "cli/report.h"
#include "cli/texts.h"
#include "platform/console_io.h"
#include "png/chunk_cursor.h"
#include "png/chunk_type_text.h"
#include "png/crc32.h"

#include <charconv>
#include <cstring>

namespace {

// Lines are gathered here and handed on in large pieces: a listing can have
// millions of lines.
struct LineBuffer {
    char data[1 << 16];
    std::size_t used = 0;
    std::uint64_t flushes = 0;  // how often lines were handed on
};

void flush_lines(LineBuffer& lines)
{
    write_bytes(lines.data, lines.used);
    lines.used = 0;
    ++lines.flushes;
}

void append(LineBuffer& lines, const char* text, std::size_t count)
{
    if (count > sizeof lines.data - lines.used)
        flush_lines(lines);
    if (count > sizeof lines.data) {
        write_bytes(text, count);
        return;
    }
    std::memcpy(lines.data + lines.used, text, count);
    lines.used += count;
}

void append(LineBuffer& lines, const char* text)
{
    append(lines, text, std::strlen(text));
}

// Longest number in decimal: 2^64 - 1 has 20 digits.
constexpr std::size_t kMaxDigits = 20;

// Writes the decimal digits of `value` at `out`, right-aligned in `width`
// columns (wider numbers take what they need); returns the end.
char* put_number(char* out, std::uint64_t value, std::size_t width)
{
    char digits[kMaxDigits];
    const std::size_t count = static_cast<std::size_t>(std::to_chars(digits, digits + kMaxDigits, value).ptr - digits);
    for (std::size_t i = count; i < width; ++i)
        *out++ = ' ';
    std::memcpy(out, digits, count);
    return out + count;
}

void append_number(LineBuffer& lines, std::uint64_t value, std::size_t width = 0)
{
    char text[kMaxDigits + 32];
    const std::size_t shown = width < 32 ? width : 32;
    append(lines, text, static_cast<std::size_t>(put_number(text, value, shown) - text));
}

char* put_hex8(char* out, std::uint32_t value)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4)
        out[i] = kHex[value & 0xFu];
    return out + 8;
}

// "\u00XX" for a byte that JSON may not or cannot carry as it is.
void append_json_escape(LineBuffer& lines, std::uint8_t byte)
{
    static const char kHex[] = "0123456789abcdef";
    const char text[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xFu]};
    append(lines, text, sizeof text);
}

void append_json_type(LineBuffer& lines, const std::uint8_t type[4])
{
    append(lines, "\"", 1);
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = type[i];
        if (byte == '"' || byte == '\\') {
            const char text[2] = {'\\', static_cast<char>(byte)};
            append(lines, text, 2);
        } else if (byte >= 0x20 && byte <= 0x7E) {
            const char text = static_cast<char>(byte);
            append(lines, &text, 1);
        } else {
            append_json_escape(lines, byte);
        }
    }
    append(lines, "\"", 1);
}

// The file name as given, converted to UTF-8 character by character.
void append_json_file_name(LineBuffer& lines, const char* name)
{
    append(lines, "\"", 1);
    std::size_t left = std::strlen(name);
    while (left > 0) {
        char utf8[8];
        std::size_t utf8_length = 0;
        const std::size_t taken = system_char_to_utf8(name, left, utf8, utf8_length);
        const auto first = utf8_length > 0 ? static_cast<std::uint8_t>(utf8[0]) : std::uint8_t{0};
        if (utf8_length == 0 || (utf8_length == 1 && (first < 0x20 || first == 0x7F)))
            append_json_escape(lines, static_cast<std::uint8_t>(name[0]));
        else if (utf8_length == 1 && (first == '"' || first == '\\'))
            append(lines, first == '"' ? "\\\"" : "\\\\", 2);
        else
            append(lines, utf8, utf8_length);
        name += taken;
        left -= taken;
    }
    append(lines, "\"", 1);
}

// A chunk's line is composed in place: a listing can have millions of them.
void append_chunk_line(LineBuffer& lines, const StreamChunk& chunk, std::uint32_t stored_crc,
                       bool crc_ok)
{
    // Number, offset, type, length, CRC, verdict and a line end fit in this.
    constexpr std::size_t kLongestLine = 3 * kMaxDigits + kTypeSize + 8 + 16;
    if (sizeof lines.data - lines.used < kLongestLine)
        flush_lines(lines);
    char* const start = lines.data + lines.used;
    char* out = put_number(start, chunk.index, 6);
    *out++ = ' ';
    out = put_number(out, chunk.offset, 12);
    *out++ = ' ';
    char type_text[kTypeSize + 1];
    make_type_text(chunk.type, type_text);
    std::memcpy(out, "     ", kTypeSize + 1);  // blank-padded to four columns, then a blank
    for (std::size_t i = 0; type_text[i] != '\0'; ++i)
        out[i] = type_text[i];
    out += kTypeSize + 1;
    out = put_number(out, chunk.length, 10);
    *out++ = ' ';
    out = put_hex8(out, stored_crc);
    std::memcpy(out, crc_ok ? " OK" : " NG", 3);
    out += 3;
    for (const char* end = line_end(); *end != '\0'; ++end)
        *out++ = *end;
    lines.used += static_cast<std::size_t>(out - start);
}

void append_json_chunk(LineBuffer& lines, const StreamChunk& chunk, std::uint32_t stored_crc,
                       bool crc_ok)
{
    append(lines, chunk.index == 0 ? "{\"index\":" : ",{\"index\":");
    append_number(lines, chunk.index);
    append(lines, ",\"offset\":");
    append_number(lines, chunk.offset);
    append(lines, ",\"type\":");
    append_json_type(lines, chunk.type);
    append(lines, ",\"length\":");
    append_number(lines, chunk.length);
    append(lines, ",\"crc\":");
    append_number(lines, stored_crc);
    append(lines, crc_ok ? ",\"crc_ok\":true}" : ",\"crc_ok\":false}");
}

// Lists one file; false when it could not be read or is not a PNG file.
// `listed_any` tells whether a listing came before, and is set by this one.
bool list_file(LineBuffer& lines, const char* path, const Arguments& args, bool& listed_any)
{
    InputStream input = closed_input();
    if (!open_reported(input, path))
        return false;
    StreamWalk walk;
    const WalkStart start = start_walk(walk, input, stream_buffer(), kStreamBufferSize);
    if (start != WalkStart::png) {
        report_failure(input_name(path), start == WalkStart::not_png ? kCliNotPng : kCliReadFailed);
        close_input(input);
        return false;
    }
    const std::size_t line_start = lines.used;
    const std::uint64_t flushes_before = lines.flushes;
    if (args.json) {
        append(lines, "{\"file\":");
        append_json_file_name(lines, path);
        append(lines, ",\"size\":");
        append_number(lines, input.size);
        append(lines, ",\"chunks\":[");
    } else {
        // A blank line between the listings of several files.
        if (listed_any)
            append(lines, line_end());
        if (args.files.size() > 1) {
            append(lines, path);
            append(lines, ":");
            append(lines, line_end());
        }
        append(lines, kCliListHeading);
        append(lines, line_end());
    }
    listed_any = true;
    StreamChunk chunk;
    while (next_stream_chunk(walk, chunk)) {
        // Every data byte is read, to check the CRC over the type and data.
        std::uint32_t crc = crc32_update(0, chunk.type, kTypeSize);
        const std::uint64_t data = chunk.offset + kDataOffset;
        const std::uint8_t* stored = nullptr;
        if (!crc_of_range(walk.reader, data, chunk.length, crc) ||
            (stored = bytes_at(walk.reader, data + chunk.length, 4)) == nullptr) {
            walk.failed = true;
            break;
        }
        const std::uint32_t stored_crc = load_be32(stored);
        if (args.json)
            append_json_chunk(lines, chunk, stored_crc, crc == stored_crc);
        else
            append_chunk_line(lines, chunk, stored_crc, crc == stored_crc);
    }
    close_input(input);
    if (walk.failed) {
        // A file that fails gets no JSON line: taken back while none of it is
        // out yet (a line longer than the buffer is out in part).
        if (args.json && lines.flushes == flushes_before)
            lines.used = line_start;
        flush_lines(lines);
        report_failure(input_name(path), kCliReadFailed);
        return false;
    }
    if (args.json) {
        append(lines, "],\"end\":");
        append_number(lines, walk.next);
        append(lines, "}\n");  // JSON Lines end in LF everywhere
    } else if (walk.next < walk.size) {
        append(lines, kCliListStopPrefix);
        append_number(lines, walk.next);
        append(lines, kCliListStopMiddle);
        append_number(lines, walk.size - walk.next);
        append(lines, kCliListStopSuffix);
        append(lines, line_end());
    }
    return true;
}

}  // namespace

int run_list(const Arguments& args)
{
    static LineBuffer lines;
    int status = kExitDone;
    bool listed_any = false;
    for (const char* path : args.files) {
        if (!list_file(lines, path, args, listed_any))
            status = kExitFailed;
        // Each file's lines are out before the next file's errors.
        flush_lines(lines);
    }
    return status;
}
