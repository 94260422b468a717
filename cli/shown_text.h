// Text from a file (a keyword, a value) as a person reads it on the console.
//
// The text comes as valid UTF-8, in pieces of any size. The console takes
// the system's encoding: UTF-8 on POSIX, code page 932 on Windows, where a
// character the code page lacks is shown as \uXXXX (\UXXXXXXXX past U+FFFF).
// At a terminal no control character goes out as it is: a crafted value must
// not move the cursor, clear the screen or retitle the window, so every
// control character but the line feed and the tab is shown as an escape
// (\r, \x1b, \u0085). Line feeds become the platform's line end.
#pragma once

#include "cli/standard_output.h"
#include "png/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct ShownText {
    OutBuffer* out;
    bool terminal;            // escape the control characters
    const char* indent;       // written in front of every line of the text
    bool in_line;             // part of the current line is written, its indent included
    Utf8Stream split;         // a character split between two pieces, as far as it came
};

ShownText start_shown_text(OutBuffer& out, bool terminal, const char* indent);

// A TextSink (png/text_chunk.h): shows the next piece.
bool show_text_piece(void* shown, const std::uint8_t* piece, std::size_t count);

void show_text(ShownText& shown, const std::string& utf8);

// Ends the line the text left open, if it did.
void end_shown_line(ShownText& shown);
