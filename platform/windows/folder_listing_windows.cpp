// Listing a folder on Windows.
#include "platform/folder_listing.h"
#include "platform/stream_primitives.h"

#include <windows.h>

namespace {

// The folder test comes before the device test, so a folder that also carries the device bit still
// counts as a folder.
EntryKind kind_of(const WIN32_FIND_DATAA& found)
{
    const DWORD attributes = found.dwFileAttributes;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A reparse point on a folder is a symbolic link or a junction: not entered.
    if (folder)
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::linked_folder : EntryKind::folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return EntryKind::other;
    return EntryKind::file;
}

}  // namespace

// Appends every name except "." and ".." to `entries`, keeping what was already there. On failure
// it sets `why` and the system error `code`, and entries gathered before the error stay in
// `entries`.
bool list_folder(const char* path, std::vector<FolderEntry>& entries, StreamFailure& why, int& code)
{
    // The "*" pattern makes the search return every name in the folder.
    const std::string pattern = join_path(path, "*");
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return true;  // an empty folder (not even "." is there at a drive's root)
        code = static_cast<int>(error);
        why = stream_failure_of(static_cast<int>(error));
        return false;
    }
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..")
            entries.push_back(FolderEntry{name, kind_of(found)});
    } while (FindNextFileA(search, &found));
    // A failing FindNextFileA ends the loop, and only ERROR_NO_MORE_FILES means the listing is
    // complete. The error is read before FindClose runs, so that call cannot change it.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        code = static_cast<int>(error);
        why = stream_failure_of(static_cast<int>(error));
        return false;
    }
    return true;
}

bool is_folder_path(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A trailing '\' or '/' is not doubled: "C:\" with "a" gives "C:\a", while "docs" with "a" gives
// "docs\a".
std::string join_path(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        return folder + name;
    return folder + "\\" + name;
}
