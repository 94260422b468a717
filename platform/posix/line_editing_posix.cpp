#include "platform/posix/line_editing.h"

#include "platform/console_io.h"
#include "platform/typed_path.h"

#include <editline/readline.h>
#include <langinfo.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// The terminal's modes before libedit changed them, for the signal handlers.
struct termios g_saved_modes;
bool g_have_saved_modes = false;

// The signals that end or stop the run while a line is edited. Ctrl-C still
// ends the run as before and Ctrl-Z stops it; either way the terminal gets
// its modes back first, so the shell finds it as it left it.
const int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr std::size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];
struct sigaction g_previous[kHandledCount];
bool g_installed[kHandledCount] = {};

void set_default_action(int signal_number, struct sigaction* previous)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, previous);
}

// Stops with the modes from before the line editor, and takes the editor's
// modes again when continued (libedit then goes on with the same line).
void stop_with_saved_modes()
{
    struct termios editing;
    const bool editing_known = tcgetattr(STDIN_FILENO, &editing) == 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    struct sigaction ours;
    set_default_action(SIGTSTP, &ours);
    sigset_t stop_only;
    sigset_t before;
    sigemptyset(&stop_only);
    sigaddset(&stop_only, SIGTSTP);
    raise(SIGTSTP);  // pending while blocked in this handler
    sigprocmask(SIG_UNBLOCK, &stop_only, &before);  // stops here until continued
    sigprocmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    if (editing_known)
        tcsetattr(STDIN_FILENO, TCSANOW, &editing);
}

extern "C" void on_signal(int signal_number)
{
    const int saved_errno = errno;
    if (signal_number == SIGTSTP) {
        stop_with_saved_modes();
        errno = saved_errno;
        return;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_modes);
    set_default_action(signal_number, nullptr);
    raise(signal_number);  // delivered, with its default action, when the handler returns
    errno = saved_errno;
}

// Only over the default action: a signal the program was started with
// ignored (nohup, a background job) stays ignored. SA_RESTART, so that a
// stop and continue does not break libedit's wait for a key.
void install_handlers()
{
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        g_installed[i] = false;
        if (sigaction(kHandledSignals[i], nullptr, &g_previous[i]) != 0 ||
            g_previous[i].sa_handler != SIG_DFL || (g_previous[i].sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        g_installed[i] = sigaction(kHandledSignals[i], &action, nullptr) == 0;
    }
}

void remove_handlers()
{
    for (std::size_t i = 0; i < kHandledCount; ++i) {
        if (g_installed[i])
            sigaction(kHandledSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

// Tab completes file and folder names. The whole line before the cursor is
// the path so far, read as it will be read on Enter (quotes, backslashes,
// "~"), so a name with blanks needs no escapes; an opening quote not closed
// yet is passed over. A folder that is the only match gets its '/', so the
// next Tab goes on inside it; a file ends the path.
char** complete_path(const char* text, int /*start*/, int /*end*/)
{
    rl_attempted_completion_over = 1;  // no other completion when this finds nothing
    rl_completion_append_character = '\0';
    if ((text[0] == '\'' || text[0] == '"') && std::strchr(text + 1, text[0]) == nullptr)
        ++text;
    char meant[4096];
    if (!unquote_typed_path(text, home_folder(), meant, sizeof meant))
        return nullptr;
    char** matches = rl_completion_matches(meant, rl_filename_completion_function);
    // One match: libedit lists it after the common part, which is the same.
    if (matches == nullptr || matches[0] == nullptr ||
        (matches[1] != nullptr && matches[2] != nullptr))
        return matches;
    struct stat st;
    if (stat(matches[0], &st) == 0 && S_ISDIR(st.st_mode))
        rl_completion_append_character = '/';
    return matches;
}

// The program's texts are UTF-8, so the prompt and the typed names are edited
// as UTF-8 even where the environment names no such locale.
void choose_utf8_characters()
{
    if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0)
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

void start_editing()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    choose_utf8_characters();
    rl_readline_name = "pngchunk";
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_catch_signals = 0;  // ours restore the modes and end only this process
    // The whole line is one path, and Tab completes all of it.
    rl_basic_word_break_characters = "";
    rl_attempted_completion_function = complete_path;
    using_history();
}

}  // namespace

const char* home_folder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return home;
    const struct passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : nullptr;
}

bool at_terminal()
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

bool edit_line(const char* prompt, char* text, std::size_t capacity, bool& too_long)
{
    too_long = false;
    if (capacity == 0 || !discard_answer_line())
        return false;
    start_editing();
    flush_output();
    // Without the modes there is nothing to put back, and no handler is needed.
    g_have_saved_modes = tcgetattr(STDIN_FILENO, &g_saved_modes) == 0;
    if (g_have_saved_modes)
        install_handlers();
    char* line = readline(prompt);
    remove_handlers();
    if (line == nullptr)
        return false;
    const std::size_t length = std::strlen(line);
    if (length > 0)
        add_history(line);
    too_long = length >= capacity;
    if (too_long)
        text[0] = '\0';
    else
        std::memcpy(text, line, length + 1);
    std::free(line);
    return true;
}
