// Choosing file names: the open and save dialogs on Windows, a prompt on the
// console elsewhere. Either way a chooser fills a PathBuffer and tells whether
// the user confirmed a path.
#pragma once

#include <cstddef>

constexpr std::size_t kPathCapacity = 260;  // bytes, terminating zero included

// One path in the process code page, zero-terminated (at most 259 bytes of
// text). The run owns one and reuses it for every path it asks for.
struct PathBuffer {
    char text[kPathCapacity];
};

// A filter list: pairs of zero-terminated texts (display name, pattern), ended
// by an extra zero byte, as the Windows dialogs take it.
using FilterList = const char*;

// Nonzero when the user confirmed a file, whose full path is then in `path`;
// zero when cancelled. The caller has already printed `title` as a line.
// The open chooser asks again for a path that names no file, or that would
// not fit the buffer.
int choose_open_file(PathBuffer& path, FilterList filter, const char* title);

// The same for a file to write, which need not exist yet. A name that was
// confirmed but cannot be used (on POSIX: it does not fit the buffer once made
// absolute) gives kChosenButUnusable, with `path` empty: the user did name an
// output, so the caller reports a failed write rather than a cancel.
int choose_save_file(PathBuffer& path, FilterList filter, const char* title);
constexpr int kChosenButUnusable = -1;

// Why the POSIX open prompt asks again, one line on standard error at a
// terminal. Defined by the front end, with its other texts.
extern const char kTextNoSuchFile[];    // no file of that name
extern const char kTextIsFolder[];      // a folder, not a file
extern const char kTextPathUnusable[];  // too long, or the working folder is gone
