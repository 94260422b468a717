// On POSIX the choosers are console prompts: a person at a terminal and a
// script on standard input drive them alike. The prompt is the filter's
// display text; the answer is a path on a line of its own, read the way a
// shell reads one word (quotes, backslashes, "~").
//
// At a terminal the line is edited with libedit, an empty line shows the
// prompt again, and the open prompt says on standard error why it asks again.
// From a script, standard output is the same as at a terminal without any of
// that: the prompt alone, once per line read.
#include "platform/console_io.h"
#include "platform/file_choosers.h"
#include "platform/posix/line_editing.h"
#include "platform/typed_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

enum class Existence { must_exist, may_be_new };

// Room for a typed line that quotes or escapes a path of up to 259 bytes.
constexpr std::size_t kTypedCapacity = 4 * kPathCapacity;

// Makes `meant` absolute the way a dialog returns it: a relative path is
// appended to the working folder, unchanged otherwise. False when it does not
// fit the buffer, or when the working folder is gone.
bool make_full_path(PathBuffer& path, const char* meant)
{
    const std::size_t meant_length = std::strlen(meant);
    if (meant[0] == '/') {
        if (meant_length >= kPathCapacity)
            return false;
        std::memcpy(path.text, meant, meant_length + 1);
        return true;
    }
    if (getcwd(path.text, kPathCapacity) == nullptr)
        return false;
    const std::size_t folder_length = std::strlen(path.text);
    // folder + "/" + meant + terminator, compared without overflow
    if (meant_length >= kPathCapacity - folder_length - 1)
        return false;
    path.text[folder_length] = '/';
    std::memcpy(path.text + folder_length + 1, meant, meant_length + 1);
    return true;
}

enum class Found { file, nothing, folder };

Found look_up(const char* full_path)
{
    struct stat st;
    if (stat(full_path, &st) != 0)
        return Found::nothing;
    return S_ISDIR(st.st_mode) ? Found::folder : Found::file;
}

// One answer. False at the end of the input. `typed` is empty for an empty
// line, which only a terminal passes on.
bool read_answer(const char* prompt, bool terminal, char (&typed)[kTypedCapacity],
                 bool& too_long)
{
    if (terminal)
        return edit_line(prompt, typed, sizeof typed, too_long);
    write_prompt(prompt);
    return read_path_line(typed, sizeof typed, too_long);
}

int choose_file(PathBuffer& path, FilterList filter, Existence existence)
{
    const bool terminal = at_terminal();
    // The first text of the filter list is its display name.
    char prompt[kPathCapacity];
    const std::size_t name_length = std::strlen(filter);
    if (name_length >= sizeof prompt - 3)
        return 0;
    std::memcpy(prompt, filter, name_length);
    std::memcpy(prompt + name_length, " : ", 4);

    for (;;) {
        path.text[0] = '\0';
        char typed[kTypedCapacity];
        bool too_long = false;
        if (!read_answer(prompt, terminal, typed, too_long))
            return 0;  // end of input: cancelled
        // Blanks before the path are dropped too, as a script's always were.
        const char* start = typed;
        while (*start == ' ' || *start == '\t')
            ++start;
        char meant[kPathCapacity];
        const bool fits = !too_long &&
                          unquote_typed_path(start, home_folder(), meant, sizeof meant) &&
                          (meant[0] == '\0' || make_full_path(path, meant));
        if (fits && meant[0] == '\0')
            continue;  // an empty line, or nothing between quotes
        if (!fits) {
            path.text[0] = '\0';
            if (existence == Existence::may_be_new)
                return kChosenButUnusable;
            if (terminal)
                write_error_line(kTextPathUnusable);
            continue;
        }
        if (existence == Existence::may_be_new)
            return 1;
        const Found found = look_up(path.text);
        if (found == Found::file)
            return 1;
        // Like the open dialog, which stays open until an existing file is chosen.
        if (terminal)
            write_error_line(found == Found::folder ? kTextIsFolder : kTextNoSuchFile);
    }
}

}  // namespace

int choose_open_file(PathBuffer& path, FilterList filter, const char* /*title*/)
{
    return choose_file(path, filter, Existence::must_exist);
}

int choose_save_file(PathBuffer& path, FilterList filter, const char* /*title*/)
{
    return choose_file(path, filter, Existence::may_be_new);
}
