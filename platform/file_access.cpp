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
    // Only a named temporary file has a path to remove; an unnamed one (OutputKind::unnamed_temp)
    // leaves temp_path empty and is skipped here.
    if (holder.temp_path[0] != '\0')
        native_remove_temp(holder);
    if (holder.target_lock != kClosedFile)
        native_close(holder.target_lock);
    native_end_output(holder);
    // Every output field goes back to its closed_holder() value so the holder can be reused,
    // except `failure`, which stays readable after the close until the next open_for_write.
    holder.target_lock = kClosedFile;
    holder.target_path[0] = '\0';
    holder.temp_path[0] = '\0';
    holder.output = OutputKind::none;
    holder.target_existed = false;
    holder.expected = unknown_identity();
}

}  // namespace

// read_some and write_from call through these pointers, not native_read/native_write directly, so
// swapping a pointer changes every chunked read or write; system_read and system_write always
// reach the native calls.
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

FileIdentity unknown_identity()
{
    return FileIdentity{false, 0, 0, 0, 0, 0};
}

FileIdentity identify_open_file(NativeFile file)
{
    FileIdentity identity = unknown_identity();
    // A closed handle gets no system call; a failed query may have filled `identity` partly, so it
    // is reset to unknown.
    if (file == kClosedFile || !native_identify(file, identity))
        identity = unknown_identity();
    return identity;
}

FileIdentity identify_named_file(const char* path)
{
    FileIdentity identity = unknown_identity();
    if (!native_identify_path(path, identity))
        identity = unknown_identity();
    return identity;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    // Two unknown identities never match, so a failed look at a file always counts as a change.
    return a.known && b.known && a.device == b.device && a.index == b.index && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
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
    // -1 means the holder holds no place among the open outputs.
    holder.slot = -1;
    holder.expected = unknown_identity();
    holder.times = FileTimes{};
    holder.failure = OutputFailure::other;
    return holder;
}

FileTimes file_times(NativeFile file)
{
    FileTimes times = {};
    times.known = file != kClosedFile && native_file_times(file, times);
    return times;
}

void keep_times(FileHolder& holder, const FileTimes& times)
{
    holder.times = times;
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
    // Closing first discards any output still pending in the holder, removing its temporary file,
    // before the handle is reused for reading.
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
    // A 5 GiB file is refused here rather than read as its low 32 bits.
    if (!native_size(holder.handle, full_size, known) || !known || full_size > UINT32_MAX)
        return false;
    size = static_cast<std::uint32_t>(full_size);
    return true;
}

bool read_some(FileHolder& holder, void* destination, std::uint32_t count, std::uint32_t& done)
{
    // A 3 GiB request asks for 1 GiB (kMaxRequest); read_into loops over the rest.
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
        // `done` is 0 only at the end of the file, so a file shorter than `count` fails instead of
        // looping forever.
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
    holder.failure = OutputFailure::other;
    if (native_prepare_output(holder, path))
        return true;
    close_file(holder);
    return false;
}

void expect_target(FileHolder& holder, const FileIdentity& read)
{
    holder.expected = read;
}

bool write_from(FileHolder& holder, const void* source, std::uint32_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        const long n = g_write_call(holder.handle, p, count < kMaxRequest ? count : kMaxRequest);
        // A write of zero bytes is taken as failure, since retrying it would loop without
        // progress.
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool commit_write(FileHolder& holder)
{
    // With no output pending there is nothing to publish.
    if (holder.handle == kClosedFile || holder.output == OutputKind::none)
        return false;
    if (holder.output == OutputKind::in_place)
        return close_file(holder);  // a device or FIFO: nothing to move
    // The times go on after the last write, which would set them anew.
    if ((holder.times.known && !native_set_file_times(holder.handle, holder.times)) || !native_sync(holder.handle)) {
        close_file(holder);
        return false;
    }
    // As late as can be: only the replacement itself comes after this look.
    FileIdentity now = unknown_identity();
    // Without expect_target, `expected` is unknown and the target is replaced whatever it has
    // become.
    if (holder.expected.known &&
        !(native_identify_target(holder, now) && same_identity(now, holder.expected))) {
        close_file(holder);
        // Set after close_file so the caller reads target_changed once the holder is closed.
        holder.failure = OutputFailure::target_changed;
        return false;
    }
    const bool published = native_publish_output(holder);
    // Marked closed without native_close, so end_output below does not close the handle a second
    // time.
    holder.handle = kClosedFile;  // the publishing closed it
    end_output(holder);
    return published;
}

bool write_whole_file(const char* path, const void* source, std::uint32_t count)
{
    FileHolder holder = closed_holder();
    const bool written = open_for_write(holder, path) && write_from(holder, source, count) &&
                         commit_write(holder);
    // Cleans up when open or write failed part way; after a successful commit the holder is
    // already closed and this does nothing.
    close_file(holder);
    return written;
}
