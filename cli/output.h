// Where extract, insert and remove write: a file, whole or not at all, or
// standard output.
#pragma once

#include "platform/file_access.h"
#include "platform/stream_access.h"

struct Output {
    FileHolder holder;
    OutputStream stream;
    const char* name;       // OUT as given; "-" for standard output
};

// Opens OUT ("-" is standard output) after the inputs were read far enough to
// know the run will succeed. OUT may be one of the `inputs`' own file. Reports
// a failure itself.
bool open_output(Output& out, const char* name, InputStream* const* inputs, std::size_t count);

// Puts the output in its place when everything was `written`; otherwise, or
// when that fails, reports the failure and leaves any existing OUT as it was.
bool finish_output(Output& out, bool written);

// For when the output was never committed: throws away what was written.
void close_output(Output& out);

// bytes_at/crc_of_range sink that writes each piece to the Output passed as context.
bool write_piece(void* output, const std::uint8_t* piece, std::size_t count);
