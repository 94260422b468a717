// The encoding of file names and console texts: UTF-8 on POSIX; code page
// 932 (Shift_JIS) on Windows, where the programs use the 8-bit calls.
#pragma once

#include <cstddef>
#include <cstdint>

// True where names are UTF-8 already.
bool names_are_utf8();

// Where they are not: converts the character of a name at `text` to UTF-8.
// Returns the bytes of `text` it took (at least 1 while `available` > 0) and
// sets `utf8_length` (up to 8 bytes in `utf8`); a `utf8_length` of 0 means
// those bytes do not convert.
std::size_t code_page_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                   std::size_t& utf8_length);

// Where names are not UTF-8: the character `code_point` in the system's code
// page, for text from files shown on the console. Returns its bytes in `text`
// (up to 8), or 0 when the code page has no exact form for it (no best-fit
// look-alikes: a character is shown as itself or not at all).
std::size_t code_point_to_code_page(std::uint32_t code_point, char text[8]);
