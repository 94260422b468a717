// The entries of a folder, for pngchunk-cli's -r: the one place that knows
// how each system lists a folder and tells a folder from a link to one.
#pragma once

#include "platform/stream_access.h"

#include <string>
#include <vector>

enum class EntryKind {
    file,          // a regular file, or a symbolic link to one
    folder,        // a folder itself, not a link to one
    linked_folder, // a symbolic link (or junction) to a folder: not followed
    other,         // a device, a FIFO, a socket, a broken link
};

struct FolderEntry {
    std::string name;  // without the folder's path
    EntryKind kind;
};

// The entries of the folder at `path`, without "." and "..", in no
// particular order. False with `why` and `code` (the system's) when the
// folder cannot be read.
bool list_folder(const char* path, std::vector<FolderEntry>& entries, StreamFailure& why, int& code);

// True when `path` names a folder, following a symbolic link: a folder named
// on the command line is entered even through a link.
bool is_folder_path(const char* path);

// `folder` and `name` joined with this system's separator ('/'; '\' on
// Windows), with none added after a folder that ends in one.
std::string join_path(const std::string& folder, const std::string& name);
