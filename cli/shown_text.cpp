#include "cli/shown_text.h"

#include "platform/console_io.h"
#include "platform/system_text.h"
#include "png/utf8.h"

#include <cstdio>

namespace {

void append_escape(OutBuffer& out, std::uint32_t code_point)
{
    char text[16];
    if (code_point == '\r')
        std::snprintf(text, sizeof text, "\\r");
    else if (code_point < 0x80)
        std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned>(code_point));
    else if (code_point <= 0xFFFF)
        std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(code_point));
    else
        std::snprintf(text, sizeof text, "\\U%08x", static_cast<unsigned>(code_point));
    append(out, text);
}

bool is_control(std::uint32_t code_point)
{
    return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

// Bytes that go out as they are, in runs: printable ASCII and the tab
// everywhere; where the console is UTF-8, every character but the controls.
bool passes_as_is(std::uint8_t byte, bool utf8_console)
{
    if (byte < 0x80)
        return (byte >= 0x20 && byte != 0x7F) || byte == '\t';
    // A lead byte of C2 may start a C1 control (C2 80 to C2 9F): decoded.
    return utf8_console && byte != 0xC2;
}

void start_line(ShownText& shown)
{
    if (!shown.in_line) {
        append(*shown.out, shown.indent);
        shown.in_line = true;
    }
}

// One whole character that does not pass as it is.
void show_char(ShownText& shown, const std::uint8_t* bytes, std::size_t length, std::uint32_t code_point)
{
    OutBuffer& out = *shown.out;
    if (code_point == '\n') {
        append_line_end(out);
        shown.in_line = false;
        return;
    }
    start_line(shown);
    if (is_control(code_point)) {
        if (shown.terminal) {
            append_escape(out, code_point);
        } else if (code_point < 0x80 || names_are_utf8()) {
            append(out, reinterpret_cast<const char*>(bytes), length);
        } else {
            append_escape(out, code_point);  // no code page form for the C1 controls
        }
        return;
    }
    if (names_are_utf8()) {
        append(out, reinterpret_cast<const char*>(bytes), length);
        return;
    }
    char converted[8];
    const std::size_t n = code_point_to_code_page(code_point, converted);
    if (n > 0)
        append(out, converted, n);
    else
        append_escape(out, code_point);
}

}  // namespace

ShownText start_shown_text(OutBuffer& out, bool terminal, const char* indent)
{
    return ShownText{&out, terminal, indent, false, Utf8Stream{}};
}

bool show_text_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    ShownText& shown = *static_cast<ShownText*>(context);
    const bool utf8_console = names_are_utf8();
    std::size_t at = 0;
    // The rest of a character that the last piece began.
    while (shown.split.started > 0 && at < count) {
        feed_utf8(shown.split, piece + at, 1);
        if (!shown.split.valid) {
            shown.split = Utf8Stream{};  // not the character's: read anew below
            break;
        }
        ++at;
        if (shown.split.started == 0) {
            std::uint8_t bytes[4];
            const std::size_t length = write_utf8_char(shown.split.code_point, bytes);
            show_char(shown, bytes, length, shown.split.code_point);
        }
    }
    while (at < count) {
        std::size_t run = at;
        while (run < count && passes_as_is(piece[run], utf8_console))
            ++run;
        if (run > at) {
            start_line(shown);
            append(*shown.out, reinterpret_cast<const char*>(piece + at), run - at);
            at = run;
            continue;
        }
        const Utf8Char c = read_utf8_char(piece + at, count - at);
        if (!c.valid && c.length == count - at) {
            // Perhaps a character cut by the end of the piece (the text is
            // valid UTF-8 as a whole): the stream takes it up, and the next
            // piece finishes it.
            Utf8Stream tail;
            feed_utf8(tail, piece + at, c.length);
            if (tail.valid) {
                shown.split = tail;
                break;
            }
        }
        if (c.valid)
            show_char(shown, piece + at, c.length, c.code_point);
        at += c.length;
    }
    return !shown.out->failed;
}

void show_text(ShownText& shown, const std::string& utf8)
{
    show_text_piece(&shown, reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
}

void end_shown_line(ShownText& shown)
{
    if (shown.in_line) {
        append_line_end(*shown.out);
        shown.in_line = false;
    }
}
