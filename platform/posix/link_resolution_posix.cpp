// Resolving an output's target on POSIX systems: the links on its way read
// the way the kernel follows them.
#include "platform/posix/link_resolution.h"

#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

bool copy_path(char* destination, const char* source, std::size_t source_length)
{
    if (source_length >= kOutputPathCapacity)
        return false;
    std::memcpy(destination, source, source_length);
    destination[source_length] = '\0';
    return true;
}

// Length of the folder part of `path`, without the last slash; 0 for none.
std::size_t folder_length(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - path);
}

// The path the kernel gives for an open descriptor, from /proc.
bool path_of_descriptor(int fd, char* path)
{
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc_path, path, kOutputPathCapacity - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= kOutputPathCapacity - 1 || path[0] != '/')
        return false;  // cut short, or no file with a path (a pipe, a socket)
    path[n] = '\0';
    return true;
}

// Reads the links at the end of `path` one by one. Only called once the
// kernel has followed them itself (an open that got as far as a missing
// name), so reading them here follows no link the kernel would refuse.
bool read_links(const char* path, char* resolved)
{
    if (!copy_path(resolved, path, std::strlen(path)))
        return false;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (lstat(resolved, &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char link[kOutputPathCapacity];
        const ssize_t n = readlink(resolved, link, sizeof link - 1);
        if (n < 0)
            return false;
        const auto link_length = static_cast<std::size_t>(n);
        if (link[0] == '/' || std::strchr(resolved, '/') == nullptr) {
            if (!copy_path(resolved, link, link_length))
                return false;
            continue;
        }
        // A relative link is relative to the folder that holds it.
        const std::size_t folder = folder_length(resolved);
        if (link_length >= kOutputPathCapacity - folder - 1)
            return false;
        resolved[folder] = '/';
        std::memcpy(resolved + folder + 1, link, link_length);
        resolved[folder + 1 + link_length] = '\0';
    }
    return false;  // a loop of links
}

}  // namespace

bool folder_of(const char* path, char* folder)
{
    const std::size_t length = folder_length(path);
    if (length == 0) {
        std::strcpy(folder, path[0] == '/' ? "/" : ".");
        return true;
    }
    return copy_path(folder, path, length);
}

bool proc_available()
{
    return access("/proc/self/fd", X_OK) == 0;
}

bool resolve_target(const char* path, char* target, int& found)
{
    found = open(path, O_PATH | O_CLOEXEC);
    if (found >= 0) {
        if (path_of_descriptor(found, target))
            return true;
        // Not a file with a path (a pipe, written in place), or no /proc to
        // ask: then only a path that is no link is taken as it is.
        struct stat st;
        if (!proc_available() && (lstat(path, &st) != 0 || S_ISLNK(st.st_mode)))
            return false;
        return copy_path(target, path, std::strlen(path));
    }
    if (errno != ENOENT || !proc_available())
        return false;  // EACCES from a protected link among them
    // The name is missing. The kernel got as far as that, following every
    // link on the way, so the links may be read to the name they lead to.
    char name[kOutputPathCapacity];
    if (!read_links(path, name))
        return false;
    char folder[kOutputPathCapacity];
    if (!folder_of(name, folder))
        return false;
    const int folder_fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0)
        return false;
    char real_folder[kOutputPathCapacity];
    const bool resolved = path_of_descriptor(folder_fd, real_folder);
    close(folder_fd);
    if (!resolved)
        return false;
    const char* slash = std::strrchr(name, '/');
    const char* base = slash != nullptr ? slash + 1 : name;
    const int length = std::snprintf(target, kOutputPathCapacity, "%s/%s",
                                     std::strcmp(real_folder, "/") == 0 ? "" : real_folder, base);
    return length > 0 && static_cast<std::size_t>(length) < kOutputPathCapacity;
}

int reopen(int found, const char* path, int flags)
{
    if (!proc_available())
        return open(path, flags | O_NOFOLLOW | O_CLOEXEC);
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", found);
    return open(proc_path, flags | O_CLOEXEC);
}
