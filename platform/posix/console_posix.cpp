#include "platform/console_io.h"

#include <unistd.h>

#include <cstdio>

void prepare_console()
{
    // Whole listings go out in a few large writes; flush_output() puts them on
    // the screen before every wait.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    // At a terminal the path prompts read through libedit, straight from the
    // file descriptor. Unbuffered, the formatted answers take only the bytes
    // they use, so no typed-ahead byte waits in this stream where libedit
    // would never see it.
    if (isatty(STDIN_FILENO) == 1)
        std::setvbuf(stdin, nullptr, _IONBF, 0);
}

const char* line_end()
{
    return "\n";
}
