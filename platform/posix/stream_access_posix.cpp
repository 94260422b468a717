/*
 * Reads and writes the program's streams on POSIX systems. A regular file, or a regular file given
 * as standard input, is read in place with pread. A named file is read under a shared flock.
 * Standard input, FIFOs and devices are first spooled into an anonymous temporary file, so that
 * any offset can be read again later. Outputs go to the holder's descriptor, or to standard output
 * when there is none. copy_to_output lets the kernel copy where it can and otherwise falls back to
 * a buffered loop. That loop uses the same static buffer as spooling, so the two must not run at
 * once on different threads.
 */
#include "platform/stream_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Largest single read, write or copy request; Linux moves at most about 2 GiB per call.
constexpr std::size_t kMaxRequest = std::size_t{1} << 30;

// The buffer of the copies the kernel cannot make itself, and of copying
// standard input into its temporary file.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
std::uint8_t g_copy_buffer[kCopyBufferSize];

// Maps the errno of open, fstat or flock to a failure kind, and anything else, I/O errors
// included, to read_failed. EWOULDBLOCK is what a LOCK_NB flock gives when another descriptor
// holds an exclusive lock.
StreamFailure failure_of(int error)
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

// Writes in pieces of at most kMaxRequest, resumes after partial writes and retries on EINTR. A
// write of 0 bytes or any other error returns false. For example, 3 GiB goes out in at least three
// calls.
bool write_all(int fd, const void* source, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        const ssize_t n = write(fd, p, count < kMaxRequest ? count : kMaxRequest);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// An output with no file means standard output.
int output_fd(OutputStream output)
{
    return output.file == nullptr ? STDOUT_FILENO : output.file->handle;
}

// An unnamed file in the temporary folder: nothing to remove afterwards,
// whatever ends the program.
int anonymous_temp_file()
{
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0')
        folder = "/tmp";
#ifdef O_TMPFILE
    // The file has no name from the start. Where the folder or its file system refuses this, the
    // named fallback below is used.
    const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    char path[4096];
    const int length = std::snprintf(path, sizeof path, "%s/.pngchunk-cli-XXXXXX", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return -1;
    const int temp = mkostemp(path, O_CLOEXEC);
    if (temp >= 0)
        unlink(path);
    return temp;
}

// Copies all of standard input into an anonymous temporary file.
bool spool_standard_input(InputStream& input)
{
    const int fd = anonymous_temp_file();
    if (fd < 0)
        return false;
    std::uint64_t total = 0;
    for (;;) {
        // Reads until read returns 0. EINTR is retried; any other read error, or a failed write,
        // closes the temporary file and gives up.
        const ssize_t n = read(STDIN_FILENO, g_copy_buffer, kCopyBufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !write_all(fd, g_copy_buffer, static_cast<std::size_t>(n)))) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
    }
    // The size is the count of bytes copied. The spooled file is owned, so close_input closes it.
    input.handle = fd;
    input.size = total;
    input.owns_handle = true;
    return true;
}

}  // namespace

// With no handle and no ownership, close_input has nothing to close.
InputStream closed_input()
{
    return InputStream{kClosedFile, 0, false};
}

bool open_input(InputStream& input, const char* path, StreamFailure& why)
{
    input = closed_input();
    why = StreamFailure::none;
    struct stat st;
    // A null path means standard input. If it is a regular file it is read in place and not owned,
    // so descriptor 0 stays open afterwards; anything else is spooled.
    if (path == nullptr) {
        if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
            input = InputStream{STDIN_FILENO, static_cast<std::uint64_t>(st.st_size), false};
            return true;
        }
        if (!spool_standard_input(input)) {
            why = StreamFailure::read_failed;
            return false;
        }
        return true;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = failure_of(errno);
        return false;
    }
    // Each check runs only if the one before it passed, and the first failure is kept as the
    // reason.
    if (fstat(fd, &st) != 0)
        why = failure_of(errno);
    else if (S_ISDIR(st.st_mode))
        why = StreamFailure::is_folder;
    else if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        why = failure_of(errno);
    if (why != StreamFailure::none) {
        close(fd);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        input = InputStream{fd, static_cast<std::uint64_t>(st.st_size), true};
        return true;
    }
    // A FIFO or a device: its bytes are taken once, like standard input's.
    const int saved_stdin = dup(STDIN_FILENO);
    const bool spooled = saved_stdin >= 0 && dup2(fd, STDIN_FILENO) >= 0 &&
                         spool_standard_input(input);
    if (saved_stdin >= 0) {
        dup2(saved_stdin, STDIN_FILENO);
        close(saved_stdin);
    }
    close(fd);
    if (!spooled)
        why = StreamFailure::read_failed;
    return spooled;
}

void close_input(InputStream& input)
{
    if (input.handle != kClosedFile && input.owns_handle)
        close(input.handle);
    input = closed_input();
}

// pread leaves the file position alone, so reads at different offsets do not disturb each other.
// When it returns true with got below count, the input ended early: 100 bytes asked at offset 950
// of a 1000-byte file give got 50.
bool read_at(InputStream& input, std::uint64_t offset, void* destination, std::size_t count,
             std::size_t& got)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    got = 0;
    while (got < count) {
        const std::size_t left = count - got;
        const ssize_t n = pread(input.handle, p + got, left < kMaxRequest ? left : kMaxRequest,
                                static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_output(OutputStream output, const void* source, std::size_t count)
{
    return write_all(output_fd(output), source, count);
}

bool copy_to_output(InputStream& input, std::uint64_t offset, std::uint64_t count,
                    OutputStream output)
{
    const int out = output_fd(output);
    auto in_offset = static_cast<off_t>(offset);
    bool kernel_copies = true;
    // copy_file_range advances in_offset itself. With a null output offset it writes at, and
    // moves, the output's own file position.
    while (count > 0 && kernel_copies) {
        const std::size_t request = count < kMaxRequest ? static_cast<std::size_t>(count) : kMaxRequest;
        const ssize_t n = copy_file_range(input.handle, &in_offset, out, nullptr, request, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Refused (another file system, a pipe, an old kernel) or the input
            // ended early: the buffered copy below goes on or finds out.
            kernel_copies = false;
            break;
        }
        count -= static_cast<std::uint64_t>(n);
    }
    // The buffered copy resumes where the kernel stopped. A read that returns no bytes means the
    // input is shorter than count, and that is a failure.
    auto position = static_cast<std::uint64_t>(in_offset);
    while (count > 0) {
        const std::size_t want = count < kCopyBufferSize ? static_cast<std::size_t>(count) : kCopyBufferSize;
        std::size_t got = 0;
        if (!read_at(input, position, g_copy_buffer, want, got) || got == 0 ||
            !write_all(out, g_copy_buffer, got))
            return false;
        position += got;
        count -= got;
    }
    return true;
}

// Returns true when there is no input, either stat fails, or the files differ. When the output
// names the input file, it drops the input's shared flock and returns false only if that unlock
// fails.
bool prepare_output_over_input(InputStream& input, const char* out_path)
{
    struct stat in_st;
    struct stat out_st;
    if (input.handle == kClosedFile || stat(out_path, &out_st) != 0 ||
        fstat(input.handle, &in_st) != 0)
        return true;  // no file there yet, or none to compare: nothing to make way for
    if (in_st.st_dev != out_st.st_dev || in_st.st_ino != out_st.st_ino)
        return true;
    // The descriptor stays open and keeps reading the old contents, also after
    // the new file has taken the name.
    return flock(input.handle, LOCK_UN) == 0;
}

// POSIX makes no text/binary distinction, so there is nothing to switch.
void prepare_binary_output()
{
}

// Returns the bytes consumed from one UTF-8 sequence. An invalid lead byte consumes 1 and leaves
// utf8_length at 0, so the caller can skip exactly one byte. For example, C3 A9 gives length 2 and
// value (0x03<<6)|0x29 = 0xE9, which is at least 0x80, so both bytes are copied unchanged.
std::size_t system_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                std::size_t& utf8_length)
{
    utf8_length = 0;
    if (available == 0)
        return 0;
    const auto first = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t min_value = 0;
    std::uint32_t value = 0;
    if (first < 0x80) {
        length = 1;
        value = first;
    } else if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        min_value = 0x80;
        value = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        min_value = 0x800;
        value = first & 0x0Fu;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        min_value = 0x10000;
        value = first & 0x07u;
    } else {
        return 1;
    }
    // A sequence cut short by the end of the available text counts as one bad byte.
    if (length > available)
        return 1;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0u) != 0x80u)
            return 1;
        value = (value << 6) | (next & 0x3Fu);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (value < min_value || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 1;
    std::memcpy(utf8, text, length);
    utf8_length = length;
    return length;
}
