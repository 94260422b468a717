// A chunk type as text that is safe to show on a terminal.
#pragma once

#include <cstdint>

// Copies the four type bytes into `text` and ends it with a zero. A zero byte
// ends the type early, as the C string it is printed as. Control bytes (0x01
// to 0x1F and 0x7F) become '?': a crafted file must not be able to send escape
// sequences to the user's terminal. Every other byte is kept, so names in
// Shift_JIS or UTF-8 stay readable. The bytes in the file are not touched.
void make_type_text(const std::uint8_t* type, char text[5]);

// True for the bytes make_type_text replaces.
bool is_control_byte(std::uint8_t byte);

// For a terminal: every byte outside printable ASCII (0x20 to 0x7E), zero
// bytes included, becomes '?'. A type is four bytes, not text: bytes of 0x80
// and more could form a control sequence (UTF-8 C2 9B is the C1 control CSI).
void make_printable_type_text(const std::uint8_t* type, char text[5]);
