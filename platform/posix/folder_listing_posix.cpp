// Listing a folder on POSIX systems.
#include "platform/folder_listing.h"
#include "platform/stream_primitives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// What an entry is; a link is looked through to tell a file from a folder.
EntryKind kind_of(int folder_fd, const dirent* entry)
{
    // The type comes from the entry itself when the file system gives one; only DT_UNKNOWN costs
    // an fstatat call.
    unsigned char type = entry->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
        // Some file systems do not say: ask without following a link.
        if (fstatat(folder_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return EntryKind::other;
        // Anything that is not a folder, a regular file or a link stays DT_UNKNOWN, and so ends as
        // other below.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_REG)
        return EntryKind::file;
    if (type == DT_DIR)
        return EntryKind::folder;
    // Flags 0 makes this second fstatat follow the link, so a dangling link gives other.
    if (type != DT_LNK || fstatat(folder_fd, entry->d_name, &st, 0) != 0)
        return EntryKind::other;
    if (S_ISDIR(st.st_mode))
        return EntryKind::linked_folder;
    return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

}  // namespace

bool list_folder(const char* path, std::vector<FolderEntry>& entries, StreamFailure& why, int& code)
{
    DIR* folder = opendir(path);
    if (folder == nullptr) {
        code = errno;
        why = stream_failure_of(code);
        return false;
    }
    const int folder_fd = dirfd(folder);
    for (;;) {
        // readdir returns null both at the end and on an error, so errno is cleared each pass to
        // tell them apart.
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Entries are appended in readdir's order after whatever `entries` already held, and they
        // stay there even if a later read fails.
        entries.push_back(FolderEntry{entry->d_name, kind_of(folder_fd, entry)});
    }
    // Taken before closedir, which may set errno itself.
    code = errno;
    closedir(folder);
    if (code != 0) {
        why = stream_failure_of(code);
        return false;
    }
    return true;
}

bool is_folder_path(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join_path(const std::string& folder, const std::string& name)
{
    // For example, "/" and "a" give "/a", and "dir" and "a" give "dir/a"; an empty folder also
    // gives "/a".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
