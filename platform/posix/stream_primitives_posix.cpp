// The stream layer's calls on POSIX systems.
#include "platform/file_primitives.h"
#include "platform/standard_streams.h"
#include "platform/stream_primitives.h"
#include "platform/system_errors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Clears O_NONBLOCK, which has no effect on a regular file: only other
// files (FIFOs, devices) pay for the two calls.
bool blocking_again(int fd)
{
    const int status_flags = fcntl(fd, F_GETFL);
    return status_flags >= 0 && fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == 0;
}

}  // namespace

StreamFailure stream_failure_of(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return StreamFailure::not_found;
    case EACCES:
    case EPERM:
        return StreamFailure::no_permission;
    case EISDIR:
        return StreamFailure::is_folder;
    case EWOULDBLOCK:
        return StreamFailure::locked;
    default:
        return StreamFailure::read_failed;
    }
}

bool native_open_shared(const char* path, NativeFile& file, StreamFailure& why, int& code)
{
    // Opened without waiting for a FIFO's writer (none reads as empty), then
    // blocking again so that reads wait for data as on any file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        code = errno;
        why = stream_failure_of(code);
        return false;
    }
    struct stat st;
    why = StreamFailure::none;
    if (fstat(fd, &st) != 0)
        why = stream_failure_of(errno);
    else if (!S_ISREG(st.st_mode) && !blocking_again(fd))
        why = stream_failure_of(errno);
    else if (S_ISDIR(st.st_mode))
        why = StreamFailure::is_folder;
    else if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        why = stream_failure_of(errno);
    if (why != StreamFailure::none) {
        code = errno;
        close(fd);
        return false;
    }
    file = fd;
    return true;
}

NativeFile native_standard_input()
{
    return STDIN_FILENO;
}

NativeFile native_standard_output()
{
    return STDOUT_FILENO;
}

bool native_position(NativeFile file, std::uint64_t& position)
{
    const off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0)
        return false;
    position = static_cast<std::uint64_t>(at);
    return true;
}

long native_read_at(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count)
{
    for (;;) {
        const ssize_t n = pread(file, destination, count, static_cast<off_t>(offset));
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long native_copy_range(NativeFile input, std::uint64_t offset, NativeFile output, std::uint64_t count)
{
    // Linux moves at most about 2 GiB per call.
    constexpr std::uint64_t kMostPerCall = std::uint64_t{1} << 30;
    auto from = static_cast<off_t>(offset);
    for (;;) {
        const ssize_t n = copy_file_range(input, &from, output, nullptr,
                                          count < kMostPerCall ? count : kMostPerCall, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Refused (another file system, a pipe, an old kernel): the caller copies itself.
        return n < 0 ? 0 : static_cast<long>(n);
    }
}

NativeFile native_unnamed_temp_file(const char* folder, int& code)
{
#ifdef O_TMPFILE
    const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // Kept when the folder is there but its file system has no unnamed files.
    code = errno;
    if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL)
        return kClosedFile;
#endif
    char path[4096];
    const int length = std::snprintf(path, sizeof path, "%s/.pngchunk-cli-XXXXXX", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) {
        code = ENAMETOOLONG;
        return kClosedFile;
    }
    const int temp = mkostemp(path, O_CLOEXEC);
    if (temp < 0) {
        code = errno;
        return kClosedFile;
    }
    unlink(path);
    return temp;
}

const char* native_temporary_folder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool native_same_file(NativeFile file, const char* path)
{
    struct stat in_st;
    struct stat out_st;
    return stat(path, &out_st) == 0 && fstat(file, &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
           in_st.st_ino == out_st.st_ino;
}

bool native_same_named_file(const char* a, const char* b)
{
    struct stat a_st;
    struct stat b_st;
    return stat(a, &a_st) == 0 && stat(b, &b_st) == 0 && a_st.st_dev == b_st.st_dev && a_st.st_ino == b_st.st_ino;
}

bool native_make_way_for_output(NativeFile file)
{
    // The descriptor stays open and keeps reading the old contents, also after
    // the new file has taken the name; the output's exclusive lock replaces this one.
    flock(file, LOCK_UN);
    return true;
}

void native_binary_output()
{
}
