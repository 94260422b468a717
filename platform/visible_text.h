// Text from outside (a file name, a chunk type) made safe to show on a
// terminal: a crafted name must not send escape sequences to the screen.
#pragma once

#include <string>

// `text` with its control characters as '?': the bytes 0x00 to 0x1F and 0x7F
// and, where text is UTF-8, the C1 controls U+0080 to U+009F (C2 80 to C2 9F).
// Every other byte stays as it is.
std::string visible_text(const char* text);
std::string visible_text(const char* text, std::size_t length);
