#include "platform/console_io.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void prepare_console()
{
    // The texts already end in CR LF; in text mode the runtime would add a
    // second CR before every LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

const char* line_end()
{
    return "\r\n";
}
