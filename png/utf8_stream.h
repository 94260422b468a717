// UTF-8 checked as it streams by, in pieces of any size: a character may be
// split between two pieces. For texts too long to hold, such as an iTXt
// chunk's text or what its compressed text inflates to.
#pragma once

#include <cstddef>
#include <cstdint>

struct Utf8Stream {
    bool valid = true;
    std::uint8_t continuations = 0;  // bytes the current character still needs
    std::uint8_t next_least = 0x80;  // range of the next of them
    std::uint8_t next_most = 0xBF;
};

// Checks `count` more bytes; valid stays false once a sequence was not UTF-8
// (the same sequences read_utf8_char refuses: overlong forms, surrogates,
// values past U+10FFFF).
void feed_utf8(Utf8Stream& stream, const std::uint8_t* bytes, std::size_t count);

// True when everything fed was UTF-8 and no character was left unfinished.
bool utf8_complete(const Utf8Stream& stream);
