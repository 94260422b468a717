// Asking for the name of an output: the title line, then the save chooser.
#pragma once

#include "platform/file_choosers.h"

enum class SaveChoice {
    cancelled,  // nothing to write; the run ends quietly
    unusable,   // a name was given and nothing can be written under it: a failed save
    chosen,     // the path is in the buffer
};

// Prints `title` as a line, empties `path` and runs the save chooser with `filter`.
SaveChoice choose_save_path(PathBuffer& path, FilterList filter, const char* title);
