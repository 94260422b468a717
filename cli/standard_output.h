// Standard output for everything pngchunk-cli prints as text: listings,
// reports, help. Lines are gathered and handed on in large pieces (a listing
// can have millions of them), and every write is checked: the first one that
// fails is remembered with the system's reason, and nothing is written after
// it, so that a full disk or a closed standard output is reported at the end
// instead of passing as success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct OutBuffer {
    char data[1 << 16];
    std::size_t used = 0;
    bool failed = false;  // a write failed; nothing more goes out
    int error = 0;        // the system's code for that failure
};

// The one buffer that writes to standard output.
OutBuffer& standard_output();

void append(OutBuffer& out, const char* text, std::size_t count);
void append(OutBuffer& out, const char* text);
void append(OutBuffer& out, const std::string& text);
// Decimal digits, right-aligned in `width` columns.
void append_number(OutBuffer& out, std::uint64_t value, std::size_t width = 0);
// This platform's line end.
void append_line_end(OutBuffer& out);

// Hands everything gathered on to standard output.
void flush(OutBuffer& out);

// Room for `count` bytes at the end, flushing first when needed; the caller
// writes them at out.data + out.used and adds them to out.used.
char* reserve(OutBuffer& out, std::size_t count);

// Flushes and closes standard output at the end of the run. False when any
// write failed (or standard output was closed when the program started); the
// line on standard error has then been written.
bool finish_standard_output();

// Writes raw bytes (extracted data) straight to standard output after
// flushing what was gathered; the same failure rules.
bool write_standard_output(const void* bytes, std::size_t count);

// Decimal digits of `value` at `out`, right-aligned in `width` columns; returns the end.
char* put_number(char* out, std::uint64_t value, std::size_t width);
