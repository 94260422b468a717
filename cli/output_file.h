// Where extract, insert, remove, text and strip write: a file, whole or not
// at all, or standard output.
#pragma once

#include "platform/file_access.h"
#include "platform/stream_access.h"

#include <cstddef>
#include <cstdint>

struct Output {
    FileHolder holder;
    OutputStream stream;
    const char* name;  // OUT as given; "-" for standard output
};

// Opens OUT ("-" is standard output) after the inputs were read far enough to
// know the run will succeed. OUT may be the file of one of the `inputs`.
// With `times_of` (-p), a file OUT gets that input's access and modification
// times as it had them when it was opened, where it is a regular file;
// standard output and devices keep their own. Reports a failure itself.
bool open_output(Output& out, const char* name, InputStream* const* inputs, std::size_t count,
                 const InputStream* times_of = nullptr);

// Puts the output in its place when everything was `written`; otherwise, or
// when that fails, reports the failure and leaves any existing OUT as it was.
bool finish_output(Output& out, bool written);

// For when the output was never committed: throws away what was written.
void close_output(Output& out);

// A PieceSink (input_reader.h) that writes each piece to the Output passed as context.
bool write_piece(void* output, const std::uint8_t* piece, std::size_t count);
