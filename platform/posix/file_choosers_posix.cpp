// On POSIX the choosers are console prompts: a person at a terminal and a
// script on standard input drive them alike. The prompt is the filter's
// display text; the answer is a path on a line of its own.
#include "platform/console_io.h"
#include "platform/file_choosers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

enum class Existence { must_exist, may_be_new };

// Makes `typed` absolute the way a dialog returns it: a relative path is
// appended to the working folder, unchanged otherwise. False when it does not
// fit the buffer.
bool make_full_path(PathBuffer& path, const char* typed)
{
    const std::size_t typed_length = std::strlen(typed);
    if (typed[0] == '/') {
        if (typed_length >= kPathCapacity)
            return false;
        std::memcpy(path.text, typed, typed_length + 1);
        return true;
    }
    if (getcwd(path.text, kPathCapacity) == nullptr)
        return false;
    const std::size_t folder_length = std::strlen(path.text);
    // folder + "/" + typed + terminator, compared without overflow
    if (typed_length >= kPathCapacity - folder_length - 1)
        return false;
    path.text[folder_length] = '/';
    std::memcpy(path.text + folder_length + 1, typed, typed_length + 1);
    return true;
}

bool names_existing_file(const char* full_path)
{
    struct stat st;
    return stat(full_path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int choose_file(PathBuffer& path, FilterList filter, Existence existence)
{
    for (;;) {
        // The first text of the filter list is its display name.
        write_prompt(filter);
        write_prompt(" : ");
        char typed[kPathCapacity];
        bool too_long = false;
        if (!read_path_line(typed, sizeof typed, too_long))
            return 0;  // end of input: cancelled
        if (too_long || !make_full_path(path, typed)) {
            path.text[0] = '\0';
            return 0;
        }
        if (existence == Existence::may_be_new || names_existing_file(path.text))
            return 1;
        // Like the open dialog, which stays open until an existing file is chosen.
        path.text[0] = '\0';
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
