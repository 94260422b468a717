/*
 * Gathers text in a 64 KiB OutBuffer and hands it to standard output in large writes, and every
 * write goes through write_out, which stops at the first failure and keeps the system's code for
 * it. append copies pieces into the buffer, flushing first when a piece does not fit, and writes a
 * piece larger than the whole buffer straight out. write_standard_output flushes before its raw
 * bytes so that output keeps its order. finish_standard_output must be the last call: it flushes,
 * closes the stream and reports the one failure it kept.
 */
#include "cli/standard_output.h"

#include "cli/messages.h"
#include "cli/report.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"
#include "platform/stream_access.h"
#include "platform/system_errors.h"

#include <charconv>
#include <cstring>

namespace {

// Longest number in decimal: 2^64 - 1 has 20 digits.
constexpr std::size_t kMaxDigits = 20;

void write_out(OutBuffer& out, const void* bytes, std::size_t count)
{
    // After the first failure nothing more goes out, so the error kept is the one that is reported
    // at the end.
    if (out.failed || count == 0)
        return;
    // A closed stream gets its own error code here instead of whatever the write itself would
    // return.
    if (standard_output_was_closed()) {
        out.failed = true;
        out.error = closed_stream_error();
        return;
    }
    if (!write_output(OutputStream{nullptr}, bytes, count)) {
        out.failed = true;
        out.error = last_system_error();
    }
}

}  // namespace

OutBuffer& standard_output()
{
    static OutBuffer out;
    return out;
}

void flush(OutBuffer& out)
{
    write_out(out, out.data, out.used);
    out.used = 0;
}

void append(OutBuffer& out, const char* text, std::size_t count)
{
    // With 65000 bytes used and 1000 to add, only 536 bytes are free, so the buffer is flushed and
    // the piece goes in at offset 0.
    if (count > sizeof out.data - out.used)
        flush(out);
    // A piece larger than the whole buffer is written directly, after the flush above, so the
    // order is still kept.
    if (count > sizeof out.data) {
        write_out(out, text, count);
        return;
    }
    std::memcpy(out.data + out.used, text, count);
    out.used += count;
}

void append(OutBuffer& out, const char* text)
{
    append(out, text, std::strlen(text));
}

void append(OutBuffer& out, const std::string& text)
{
    append(out, text.data(), text.size());
}

char* put_number(char* out, std::uint64_t value, std::size_t width)
{
    char digits[kMaxDigits];
    // Twenty digits hold any 64-bit value, so to_chars cannot run out of room here.
    const auto count =
        static_cast<std::size_t>(std::to_chars(digits, digits + kMaxDigits, value).ptr - digits);
    // The digits are padded on the left with spaces: value 42 in width 5 gives "   42".
    for (std::size_t i = count; i < width; ++i)
        *out++ = ' ';
    std::memcpy(out, digits, count);
    return out + count;
}

void append_number(OutBuffer& out, std::uint64_t value, std::size_t width)
{
    char text[kMaxDigits + 32];
    // Padding is capped at 32 columns so that padding plus at most 20 digits fits in `text`; a
    // wider request is shown as 32.
    const std::size_t shown = width < 32 ? width : 32;
    append(out, text, static_cast<std::size_t>(put_number(text, value, shown) - text));
}

void append_line_end(OutBuffer& out)
{
    append(out, line_end());
}

char* reserve(OutBuffer& out, std::size_t count)
{
    // flush sets used back to 0 even when the write failed, so there is room again; write_out then
    // drops anything later.
    if (sizeof out.data - out.used < count)
        flush(out);
    return out.data + out.used;
}

bool write_standard_output(const void* bytes, std::size_t count)
{
    OutBuffer& out = standard_output();
    // The gathered text goes out first, so raw bytes never come before text that was appended
    // earlier.
    flush(out);
    write_out(out, bytes, count);
    return !out.failed;
}

bool finish_standard_output()
{
    OutBuffer& out = standard_output();
    flush(out);
    int code = 0;
    // Standard output is closed only when nothing has failed and it was still open; a failure on
    // close becomes the reported error.
    if (!out.failed && !standard_output_was_closed() && !close_standard_output(code)) {
        out.failed = true;
        out.error = code;
    }
    if (!out.failed)
        return true;
    // The single kept failure is reported here on standard error, with the system's description of
    // its code.
    char reason[256];
    describe_system_error(out.error, reason, sizeof reason);
    report_failure(_("standard output"), reason);
    return false;
}
