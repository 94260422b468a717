/*
 * Prints the title, empties the path, then turns the save chooser's integer answer into a
 * SaveChoice for the operations.
 */
#include "console/save_path.h"

#include "platform/console_io.h"

SaveChoice choose_save_path(PathBuffer& path, FilterList filter, const char* title)
{
    write_line(title);
    path.text[0] = '\0';
    const int chosen = choose_save_file(path, filter, title);
    if (chosen == 0)
        return SaveChoice::cancelled;
    // Any nonzero answer besides kChosenButUnusable means the path now in the buffer is to be
    // written.
    return chosen == kChosenButUnusable ? SaveChoice::unusable : SaveChoice::chosen;
}
