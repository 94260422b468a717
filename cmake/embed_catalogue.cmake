# Writes the compiled catalogue INPUT (a .mo file) into OUTPUT, a C++ source
# that holds its bytes, for the Windows programs. Run with cmake -P.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line, so that the file stays readable.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Made by cmake/embed_catalogue.cmake from po/ja.po; do not edit.
#include <cstddef>

extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

const unsigned char kJapaneseCatalogue[] = {
${bytes}
};
const std::size_t kJapaneseCatalogueSize = ${size};
")
