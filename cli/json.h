// JSON values in the JSON Lines pngchunk-cli writes: UTF-8, one object per line.
#pragma once

#include "cli/standard_output.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A string of valid UTF-8, with '"', '\' and control characters escaped.
void append_json_string(OutBuffer& out, const char* text, std::size_t length);
void append_json_string(OutBuffer& out, const char* text);

// The inside of such a string, without its quotes: a string that arrives in
// pieces is escaped piece by piece (a piece may end inside a character).
void append_json_escaped(OutBuffer& out, const char* text, std::size_t length);

// The members "file" and, where needed, "file_bytes" for a file name as
// given. "file" is the name in UTF-8 (converted from the system's code page
// where names are not UTF-8), each maximal invalid sequence as one U+FFFD.
// Only when the name does not convert whole, "file_bytes" follows: its exact
// bytes in base64, so that a script can name the same file again.
void append_json_file_members(OutBuffer& out, const char* name);

// A chunk type: its four bytes, each outside 0x20 to 0x7E as \u00XX (the
// code point of the same value, so each byte can be taken back).
void append_json_type(OutBuffer& out, const std::uint8_t type[4]);

// Base64 (RFC 4648, with padding).
void append_base64(OutBuffer& out, const std::uint8_t* bytes, std::size_t length);

// The same into a string, for output gathered apart before it is printed
// (check -j works on several files at once and prints them in order).
void append_json_string(std::string& out, const char* text, std::size_t length);
void append_json_file_members(std::string& out, const char* name);
void append_json_type(std::string& out, const std::uint8_t type[4]);

// A text in the system's encoding (the translated messages are code page 932
// on Windows) as a JSON string in UTF-8, converted the way file names are.
void append_json_system_string(std::string& out, const char* text);
