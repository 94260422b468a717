// The standard streams as the program found them, on POSIX systems.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool g_closed[3] = {false, false, false};

}  // namespace

void guard_standard_streams()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        g_closed[fd] = true;
        // open takes the lowest free number, which is this one.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0)
            close(opened);
    }
}

bool standard_input_was_closed()
{
    return g_closed[0];
}

bool standard_output_was_closed()
{
    return g_closed[1];
}

bool standard_input_is_terminal()
{
    return !g_closed[0] && isatty(STDIN_FILENO) == 1;
}

bool standard_output_is_terminal()
{
    return !g_closed[1] && isatty(STDOUT_FILENO) == 1;
}

bool standard_error_is_terminal()
{
    return !g_closed[2] && isatty(STDERR_FILENO) == 1;
}

bool close_standard_output(int& code)
{
    if (close(STDOUT_FILENO) == 0)
        return true;
    code = errno;
    return false;
}
