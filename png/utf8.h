// UTF-8, as iTXt chunks hold it and as JSON and the terminal take it: one
// rule of well-formed sequences (Unicode, table 3-7), read a character at a
// time or checked as it streams by.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Char {
    bool valid;
    std::uint32_t code_point;  // when valid
    std::size_t length;        // bytes taken: the character, or the maximal
                               // invalid subpart (at least 1) when not valid
};

// Reads the character at `text` (`available` > 0 bytes). An invalid
// sequence is taken as its maximal subpart (the Unicode practice that
// Python's "replace" follows): "\xE6\x97x" is one invalid sequence of two
// bytes, then 'x'; overlong forms, surrogates and values past U+10FFFF are
// invalid.
Utf8Char read_utf8_char(const std::uint8_t* text, std::size_t available);

bool is_valid_utf8(const std::uint8_t* text, std::size_t length);

// Writes `code_point` (at most U+10FFFF) as UTF-8; returns the bytes written (1 to 4).
std::size_t write_utf8_char(std::uint32_t code_point, std::uint8_t out[4]);

// UTF-8 checked as it streams by, in pieces of any size: a character may be
// split between two pieces. For texts too long to hold, such as an iTXt
// chunk's text or what its compressed text inflates to.
struct Utf8Stream {
    bool valid = true;
    std::uint8_t continuations = 0;  // bytes the current character still needs
    std::uint8_t started = 0;        // bytes of the current character seen so far
    std::uint8_t next_least = 0x80;  // range of the next of them
    std::uint8_t next_most = 0xBF;
    // The bits of the last character that was not ASCII, as far as it was
    // fed: its code point once `started` is back to 0.
    std::uint32_t code_point = 0;
};

// Checks `count` more bytes; valid stays false once a sequence was not UTF-8
// (the same sequences read_utf8_char refuses). After a piece, the last
// `stream.started` bytes of what was fed begin a character the next piece
// must finish.
void feed_utf8(Utf8Stream& stream, const std::uint8_t* bytes, std::size_t count);

// True when everything fed was UTF-8 and no character was left unfinished.
bool utf8_complete(const Utf8Stream& stream);
