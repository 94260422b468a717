// The standard streams as the program found them, on POSIX systems.
#include "platform/standard_streams.h"

#include "platform/file_primitives.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool g_closed[3] = {false, false, false};

// SIGPIPE was at its default action, and not blocked, when the program started.
bool g_pipe_signal_ends = false;

bool pipe_signal_ends_the_program()
{
    struct sigaction action;
    sigset_t blocked;
    return sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL &&
           (action.sa_flags & SA_SIGINFO) == 0 && sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 &&
           sigismember(&blocked, SIGPIPE) == 0;
}

}  // namespace

void end_if_reader_gone()
{
    if (errno == EPIPE && g_pipe_signal_ends)
        native_end_by_signal(SIGPIPE);
}

void guard_standard_streams()
{
    g_pipe_signal_ends = pipe_signal_ends_the_program();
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

bool names_standard_output(const char* path)
{
    struct stat out_st;
    struct stat path_st;
    if (g_closed[1] || fstat(STDOUT_FILENO, &out_st) != 0 || stat(path, &path_st) != 0)
        return false;
    // A terminal or the null device takes both without harm.
    const bool holds_bytes = S_ISFIFO(out_st.st_mode) || S_ISREG(out_st.st_mode);
    return holds_bytes && out_st.st_dev == path_st.st_dev && out_st.st_ino == path_st.st_ino;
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
