// Inputs read as streams of any size, for pngchunk-cli.
//
// Unlike open_for_read, an input is opened for shared reading: other readers
// may read it at the same time (POSIX: flock(LOCK_SH | LOCK_NB); Windows: read
// sharing only), and a file that another program holds exclusively is
// refused. Offsets and sizes are 64-bit. An input that is not a regular file
// (standard input from a pipe, a FIFO, a device) is first copied into an
// unnamed temporary file, so every input has a known size and can be read at
// any offset, while memory stays small. A reader that reads once, front to
// back, may take such an input as it arrives instead (InputLimits::as_stream)
// and copy nothing.
//
// stream_access.cpp keeps this flow once, on the calls each system provides
// (stream_primitives.h). Every read and write goes through the seam of
// file_faults.h.
#pragma once

#include "platform/file_access.h"

#include <cstddef>
#include <cstdint>

// Why an input could not be opened or read.
enum class StreamFailure {
    none,
    not_found,
    no_permission,
    is_folder,
    locked,          // held by another program
    closed,          // standard input was closed when the program started
    bad_start,       // a copied input did not start with the bytes it must
    too_large,       // more bytes than the input may have
    spool_failed,    // the temporary file for a copied input could not be written
    read_failed,     // anything else while opening or reading
};

struct InputStream {
    NativeFile handle;    // kClosedFile when closed
    std::uint64_t start;  // offset in the file of the input's first byte
    std::uint64_t size;   // bytes from start on; unknown (0) for a sequential input
    bool owns_handle;     // false for standard input used in place
    FileIdentity identity;  // the regular file read, as it was opened; unknown for a copy
    const char* path;       // the name it was opened by (the caller's string), or null
    bool cut;               // a copy that its watch stopped: what followed was not read
    bool sequential;        // read as it arrives, with read_next, not at offsets
    FileTimes times = {};   // the regular file's times when it was opened (-p), before any read
};

// Watches a stream's bytes as they are copied, each piece in order. False
// when the bytes from offset `stop` on (at or after the piece's start) cannot
// belong to the input; the copy then ends there, and the input is cut.
using StreamWatch = bool (*)(void* state, const std::uint8_t* piece, std::size_t count, std::uint64_t& stop);

// What an input may be: at most `most` bytes, and, when it has to be copied,
// starting with `first_bytes` (when not null) and passing `watch` (when not
// null). A copy stops as soon as one is broken, so an endless stream is
// refused at once or at its limit, or cut where it stops making sense.
struct InputLimits {
    std::uint64_t most;
    const std::uint8_t* first_bytes;
    std::size_t first_length;
    StreamWatch watch = nullptr;
    void* watch_state = nullptr;
    // An input without a known size is not copied but read as it arrives
    // (sequential); `most` and `first_bytes` are then the reader's to check.
    bool as_stream = false;
};

// Why an open failed, with the system's own error code where it gave one
// (0 otherwise), for describe_system_error.
struct StreamError {
    StreamFailure why;
    int code;
};

InputStream closed_input();

// Opens the file at `path` for shared reading; `path` of nullptr is standard
// input, taken from where it stands (a regular file already read in part
// starts at its current offset). On false, `error` says what went wrong and
// nothing is left open.
bool open_input(InputStream& input, const char* path, const InputLimits& limits,
                StreamError& error);

// Closes the input if it is open.
void close_input(InputStream& input);

// Reads up to `count` bytes at `offset` (from the input's start), repeating
// short reads; `got` is less than `count` only where the input ends. False on
// a read error. Not for a sequential input.
bool read_at(InputStream& input, std::uint64_t offset, void* destination, std::size_t count,
             std::size_t& got);

// Reads the next bytes of a sequential input as they arrive, up to `count`;
// `got` is 0 only at its end. False on a read error.
bool read_next(InputStream& input, void* destination, std::size_t count, std::size_t& got);

// Where an output goes: a file being written whole-or-nothing, or standard output.
struct OutputStream {
    FileHolder* file;  // nullptr for standard output
};

// Writes all bytes to the output. False on any failure; the system's error
// code is then in last_system_error(). Standard output whose reader went
// away may end the program instead (end_if_reader_gone).
bool write_output(OutputStream output, const void* source, std::size_t count);

// Copies `count` bytes of `input` from `offset` to the output, inside the kernel
// where the system can (copy_file_range on Linux, which also shares blocks on
// file systems that can), otherwise through a buffer of fixed size.
bool copy_to_output(InputStream& input, std::uint64_t offset, std::uint64_t count,
                    OutputStream output);

// True when an output to `out_path` replaces the regular file `input` was
// read from: that file itself, or, when another program has put a file of
// its own under the input's name since, whatever file that name now names.
// The output must then find the file as the input read it (expect_target
// with input.identity).
bool output_replaces_input(const InputStream& input, const char* out_path);

// Call before open_for_write(`out_path`) while `input` is open: when the output
// would replace the input's own file, lets the output take that file while
// the input can still be read (POSIX: gives up the shared lock, which the
// output's exclusive lock then replaces; Windows: continues from a temporary
// copy, since the open input would keep the file from being replaced).
bool prepare_output_over_input(InputStream& input, const char* out_path);

// Standard output in binary mode (Windows), for data bytes.
void prepare_binary_output();

// The folder that holds the copies of inputs that are not regular files.
const char* temporary_folder();
