// What a person means by a path typed (or pasted) at a prompt, read the way a
// shell reads one word: no files are touched, only text is rewritten.
#pragma once

#include <cstddef>

// Rewrites `typed` into `out` (`capacity` bytes, terminating zero included):
// - blanks (spaces, tabs) after the path are dropped, unless a backslash
//   escapes the last one;
// - one pair of matching quotes ('...' or "...") around the whole rest is
//   removed, and the text between them is taken as it is;
// - otherwise a leading "~/" or a lone "~" stands for `home` (when `home` is
//   null or empty the "~" stays), and a backslash followed by any byte stands
//   for that byte; a backslash at the very end stays.
// A quote without its partner is an ordinary byte. False when the result does
// not fit `out`; `out` then holds an empty text (when `capacity` > 0).
bool unquote_typed_path(const char* typed, const char* home, char* out, std::size_t capacity);
