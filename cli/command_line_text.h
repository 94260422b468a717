// Text given on the command line (keywords, values) as UTF-8, the encoding
// of everything pngchunk-cli writes into files.
#pragma once

#include <string>

// `argument` in UTF-8: as it is where the command line is UTF-8 (POSIX),
// converted from the system's code page where it is not (Windows). False when
// it is not valid text in that encoding.
bool argument_to_utf8(const char* argument, std::string& utf8);
