// The file layer's bookkeeping, the same on every system, on top of the calls
// in file_primitives.h.
#include "platform/file_access.h"

#include "platform/file_faults.h"
#include "platform/file_primitives.h"

#include <cstdint>

namespace {

// Largest single read or write request; Linux moves at most about 2 GiB per call.
constexpr std::uint32_t kMaxRequest = std::uint32_t{1} << 30;

// Forgets a pending output, if any, once its handle is closed: a named
// temporary file that was not committed is removed, the target lock let go.
void end_output(FileHolder& holder)
{
    if (holder.temp_path[0] != '\0')
        native_remove_temp(holder);
    if (holder.target_lock != kClosedFile)
        native_close(holder.target_lock);
    native_end_output(holder);
    holder.target_lock = kClosedFile;
    holder.target_path[0] = '\0';
    holder.temp_path[0] = '\0';
    holder.output = OutputKind::none;
    holder.target_existed = false;
}

}  // namespace

ReadCall g_read_call = native_read;
WriteCall g_write_call = native_write;

long system_read(NativeFile file, void* destination, std::uint32_t count)
{
    return native_read(file, destination, count);
}

long system_write(NativeFile file, const void* source, std::uint32_t count)
{
    return native_write(file, source, count);
}

FileHolder closed_holder()
{
    FileHolder holder;
    holder.handle = kClosedFile;
    holder.output = OutputKind::none;
    holder.target_existed = false;
    holder.target_path[0] = '\0';
    holder.temp_path[0] = '\0';
    holder.target_lock = kClosedFile;
    holder.slot = -1;
    return holder;
}

bool close_file(FileHolder& holder)
{
    bool closed = true;
    if (holder.handle != kClosedFile) {
        closed = native_close(holder.handle);
        holder.handle = kClosedFile;
    }
    end_output(holder);
    return closed;
}

bool open_for_read(FileHolder& holder, const char* path)
{
    close_file(holder);
    return native_open_for_read(path, holder.handle);
}

bool size_is_known(FileHolder& holder)
{
    std::uint64_t size = 0;
    bool known = false;
    return native_size(holder.handle, size, known) && known;
}

bool file_size(FileHolder& holder, std::uint32_t& size)
{
    std::uint64_t full_size = 0;
    bool known = false;
    if (!native_size(holder.handle, full_size, known) || !known || full_size > UINT32_MAX)
        return false;
    size = static_cast<std::uint32_t>(full_size);
    return true;
}

bool read_some(FileHolder& holder, void* destination, std::uint32_t count, std::uint32_t& done)
{
    const long n = g_read_call(holder.handle, destination, count < kMaxRequest ? count : kMaxRequest);
    if (n < 0)
        return false;
    done = static_cast<std::uint32_t>(n);
    return true;
}

bool read_into(FileHolder& holder, void* destination, std::uint32_t count)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    while (count > 0) {
        std::uint32_t done = 0;
        if (!read_some(holder, p, count, done) || done == 0)
            return false;  // an error, or the file ended before `count` bytes
        p += done;
        count -= done;
    }
    return true;
}

bool open_for_write(FileHolder& holder, const char* path)
{
    close_file(holder);
    if (native_prepare_output(holder, path))
        return true;
    close_file(holder);
    return false;
}

bool write_from(FileHolder& holder, const void* source, std::uint32_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        const long n = g_write_call(holder.handle, p, count < kMaxRequest ? count : kMaxRequest);
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool commit_write(FileHolder& holder)
{
    if (holder.handle == kClosedFile || holder.output == OutputKind::none)
        return false;
    if (holder.output == OutputKind::in_place)
        return close_file(holder);  // a device or FIFO: nothing to move
    if (!native_sync(holder.handle)) {
        close_file(holder);
        return false;
    }
    const bool published = native_publish_output(holder);
    holder.handle = kClosedFile;  // the publishing closed it
    end_output(holder);
    return published;
}

bool write_whole_file(const char* path, const void* source, std::uint32_t count)
{
    FileHolder holder = closed_holder();
    const bool written = open_for_write(holder, path) && write_from(holder, source, count) &&
                         commit_write(holder);
    close_file(holder);
    return written;
}
