#include "platform/console_io.h"

#include <cstdio>

void prepare_console()
{
    // Whole listings go out in a few large writes; flush_output() puts them on
    // the screen before every wait.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

const char* line_end()
{
    return "\n";
}
