// The stream layer's flow, the same on every system, on top of the calls in
// stream_primitives.h: open, copy what has no size into a temporary file,
// read at any offset, copy ranges to an output.
#include "platform/stream_access.h"

#include "platform/file_faults.h"
#include "platform/file_primitives.h"
#include "platform/standard_streams.h"
#include "platform/stream_primitives.h"
#include "platform/system_errors.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Largest single read, write or copy request; Linux moves at most about 2 GiB per call.
constexpr std::uint32_t kMaxRequest = std::uint32_t{1} << 30;

// The buffer of the copies the kernel cannot make itself, and of copying an
// input into its temporary file.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

// Each thread has its own: several files may be worked on at once.
std::uint8_t* copy_buffer()
{
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    if (!buffer)
        buffer.reset(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
    return buffer.get();
}

std::uint32_t request_size(std::uint64_t count, std::uint64_t most)
{
    const std::uint64_t n = count < most ? count : most;
    return static_cast<std::uint32_t>(n < kMaxRequest ? n : kMaxRequest);
}

bool write_all(NativeFile file, const void* source, std::size_t count)
{
    const auto* p = static_cast<const std::uint8_t*>(source);
    while (count > 0) {
        const long n = g_write_call(file, p, request_size(count, count));
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

NativeFile output_file(OutputStream output)
{
    return output.file == nullptr ? native_standard_output() : output.file->handle;
}

void fail(StreamError& error, StreamFailure why, int code = 0)
{
    error.why = why;
    error.code = code;
}

// Copies all of `source` (standard input, a pipe, a FIFO, a device) into an
// unnamed temporary file, which then has a size and can be read at any
// offset. The limits are checked as the bytes arrive: a stream that starts
// wrong, or goes on past its limit, is refused at once.
bool spool(NativeFile source, const InputLimits& limits, InputStream& input, StreamError& error)
{
    std::uint8_t* buffer = copy_buffer();
    if (buffer == nullptr) {
        fail(error, StreamFailure::read_failed);
        return false;
    }
    int code = 0;
    const NativeFile temp = native_unnamed_temp_file(native_temporary_folder(), code);
    if (temp == kClosedFile) {
        fail(error, StreamFailure::spool_failed, code);
        return false;
    }
    std::uint64_t total = 0;
    bool spooled = false;
    bool cut = false;
    for (;;) {
        // One byte past the limit is enough to know the input is too large.
        const std::uint64_t allowed =
            limits.most - total < UINT64_MAX ? limits.most - total + 1 : UINT64_MAX;
        const long n = g_read_call(source, buffer, request_size(kCopyBufferSize, allowed));
        if (n < 0) {
            fail(error, StreamFailure::read_failed, last_system_error());
            break;
        }
        const auto got = static_cast<std::uint64_t>(n);
        if (total < limits.first_length && limits.first_bytes != nullptr) {
            const std::uint64_t wanted = limits.first_length - total;
            const std::size_t compared = static_cast<std::size_t>(got < wanted ? got : wanted);
            if (std::memcmp(buffer, limits.first_bytes + total, compared) != 0 ||
                (got == 0 && total < limits.first_length)) {
                fail(error, StreamFailure::bad_start);
                break;
            }
        }
        if (got == 0) {
            spooled = true;
            break;
        }
        // The bytes up to where the watch stops, and no further.
        std::uint64_t kept = got;
        std::uint64_t stop = 0;
        if (limits.watch != nullptr && !limits.watch(limits.watch_state, buffer, static_cast<std::size_t>(got), stop)) {
            cut = true;
            kept = stop > total ? stop - total : 0;
        }
        if (kept > limits.most - total) {
            fail(error, StreamFailure::too_large);
            break;
        }
        if (!write_all(temp, buffer, static_cast<std::size_t>(kept))) {
            fail(error, StreamFailure::spool_failed, last_system_error());
            break;
        }
        total += kept;
        if (cut) {
            // Where the watch stopped in bytes already copied, they stay in the
            // file but not in the input.
            total = stop < total ? stop : total;
            spooled = true;
            break;
        }
    }
    if (!spooled) {
        native_close(temp);
        return false;
    }
    input = InputStream{temp, 0, total, true, unknown_identity(), nullptr, cut, false};
    return true;
}

// A file whose size is known is read in place, from `start` on.
bool take_in_place(NativeFile file, bool owns, std::uint64_t start, std::uint64_t file_size,
                   const InputLimits& limits, InputStream& input, StreamError& error)
{
    const std::uint64_t size = file_size > start ? file_size - start : 0;
    if (size > limits.most) {
        fail(error, StreamFailure::too_large);
        return false;
    }
    input = InputStream{file, start, size, owns, identify_open_file(file), nullptr, false, false};
    if (input.identity.known)
        input.times = file_times(file);
    return true;
}

// Copies `count` bytes of `input` from `offset` to where `out` stands.
bool copy_range_to(NativeFile out, InputStream& input, std::uint64_t offset, std::uint64_t count)
{
    while (count > 0) {
        const long n = native_copy_range(input.handle, input.start + offset, out, count);
        if (n <= 0)
            break;  // the buffered copy below goes on, or finds out what is wrong
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::uint64_t>(n);
    }
    std::uint8_t* buffer = count > 0 ? copy_buffer() : nullptr;
    if (count > 0 && buffer == nullptr)
        return false;
    while (count > 0) {
        std::size_t got = 0;
        if (!read_at(input, offset, buffer, request_size(count, kCopyBufferSize), got) || got == 0 ||
            !write_all(out, buffer, got))
            return false;
        offset += got;
        count -= got;
    }
    return true;
}

}  // namespace

ReadAtCall g_read_at_call = native_read_at;

long system_read_at(NativeFile file, std::uint64_t offset, void* destination, std::uint32_t count)
{
    return native_read_at(file, offset, destination, count);
}

InputStream closed_input()
{
    return InputStream{kClosedFile, 0, 0, false, unknown_identity(), nullptr, false, false};
}

bool open_input(InputStream& input, const char* path, const InputLimits& limits,
                StreamError& error)
{
    input = closed_input();
    fail(error, StreamFailure::none);
    if (path == nullptr) {
        if (standard_input_was_closed()) {
            fail(error, StreamFailure::closed);
            return false;
        }
        const NativeFile standard = native_standard_input();
        std::uint64_t position = 0;
        std::uint64_t size = 0;
        bool known = false;
        // A regular file is read from where the caller's process left it, as
        // the same bytes through a pipe would be.
        if (native_size(standard, size, known) && known && native_position(standard, position))
            return take_in_place(standard, false, position, size, limits, input, error);
        if (limits.as_stream) {
            input = InputStream{standard, 0, 0, false, unknown_identity(), nullptr, false, true};
            return true;
        }
        return spool(standard, limits, input, error);
    }
    NativeFile file = kClosedFile;
    StreamFailure why = StreamFailure::none;
    int code = 0;
    if (!native_open_shared(path, file, why, code)) {
        fail(error, why, code);
        return false;
    }
    std::uint64_t size = 0;
    bool known = false;
    if (!native_size(file, size, known)) {
        fail(error, StreamFailure::read_failed, last_system_error());
        native_close(file);
        return false;
    }
    if (known) {
        if (take_in_place(file, true, 0, size, limits, input, error)) {
            input.path = path;
            return true;
        }
        native_close(file);
        return false;
    }
    // A FIFO or a device: its bytes are taken once, like standard input's.
    if (limits.as_stream) {
        input = InputStream{file, 0, 0, true, unknown_identity(), path, false, true};
        return true;
    }
    const bool spooled = spool(file, limits, input, error);
    native_close(file);
    return spooled;
}

void close_input(InputStream& input)
{
    if (input.handle != kClosedFile && input.owns_handle)
        native_close(input.handle);
    input = closed_input();
}

bool read_at(InputStream& input, std::uint64_t offset, void* destination, std::size_t count,
             std::size_t& got)
{
    auto* p = static_cast<std::uint8_t*>(destination);
    got = 0;
    while (got < count) {
        const long n = g_read_at_call(input.handle, input.start + offset + got, p + got,
                                      request_size(count - got, count - got));
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool read_next(InputStream& input, void* destination, std::size_t count, std::size_t& got)
{
    const long n = g_read_call(input.handle, destination, request_size(count, count));
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n >= 0;
}

bool write_output(OutputStream output, const void* source, std::size_t count)
{
    const bool written = write_all(output_file(output), source, count);
    if (!written && output.file == nullptr)
        end_if_reader_gone();
    return written;
}

bool copy_to_output(InputStream& input, std::uint64_t offset, std::uint64_t count,
                    OutputStream output)
{
    const bool copied = copy_range_to(output_file(output), input, offset, count);
    if (!copied && output.file == nullptr)
        end_if_reader_gone();
    return copied;
}

bool output_replaces_input(const InputStream& input, const char* out_path)
{
    if (!input.identity.known)
        return false;
    if (input.handle != kClosedFile && native_same_file(input.handle, out_path))
        return true;
    return input.path != nullptr &&
           (std::strcmp(input.path, out_path) == 0 || native_same_named_file(input.path, out_path));
}

bool prepare_output_over_input(InputStream& input, const char* out_path)
{
    if (input.handle == kClosedFile || !native_same_file(input.handle, out_path))
        return true;  // no file there yet, or another one: nothing to make way for
    if (native_make_way_for_output(input.handle))
        return true;
    // The input goes on from a copy of the bytes it has, and lets its file go.
    int code = 0;
    const NativeFile temp = native_unnamed_temp_file(native_temporary_folder(), code);
    if (temp == kClosedFile)
        return false;
    // The copy stands for the file it was made of.
    InputStream copy = InputStream{temp, 0, input.size, true, input.identity, input.path, input.cut, false};
    copy.times = input.times;
    if (!copy_range_to(temp, input, 0, input.size)) {
        close_input(copy);
        return false;
    }
    close_input(input);
    input = copy;
    return true;
}

void prepare_binary_output()
{
    native_binary_output();
}

const char* temporary_folder()
{
    return native_temporary_folder();
}
