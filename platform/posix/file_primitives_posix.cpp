// The file layer's plain calls on POSIX systems: opening for reading,
// reading, writing, sizes, syncing and closing.
#include "platform/file_access.h"
#include "platform/file_primitives.h"
#include "platform/posix/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

const NativeFile kClosedFile = -1;

namespace {

// Opens without waiting for a peer, then makes the descriptor blocking again
// so that reads and writes behave as on any file.
int open_without_waiting(const char* path, int flags)
{
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fd;
    const int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool native_open_for_read(const char* path, NativeFile& file)
{
    const int fd = open_without_waiting(path, O_RDONLY);
    if (fd < 0)
        return false;
    if (!lock_exclusively(fd)) {
        close(fd);
        return false;
    }
    file = fd;
    return true;
}

bool native_close(NativeFile file)
{
    // Linux releases the descriptor even when close reports an error.
    return close(file) == 0;
}

bool native_size(NativeFile file, std::uint64_t& size, bool& known)
{
    struct stat st;
    if (fstat(file, &st) != 0 || st.st_size < 0)
        return false;
    known = S_ISREG(st.st_mode);
    size = known ? static_cast<std::uint64_t>(st.st_size) : 0;
    return true;
}

long native_read(NativeFile file, void* destination, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = read(file, destination, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long native_write(NativeFile file, const void* source, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = write(file, source, count);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

bool native_sync(NativeFile file)
{
    return fsync(file) == 0;
}
