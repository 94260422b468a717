// UTF-8, as iTXt chunks hold it and as JSON and the terminal take it.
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
