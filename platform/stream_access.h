// Inputs read as streams of any size, for pngchunk-cli.
//
// Unlike open_for_read, an input is opened for shared reading: other readers
// may read it at the same time (POSIX: flock(LOCK_SH | LOCK_NB); Windows: read
// sharing only), and a file that another program holds exclusively is
// refused. Offsets and sizes are 64-bit. Standard input that is not a regular
// file is first copied into an anonymous temporary file, so every input has a
// known size and can be read at any offset, while memory stays small.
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
    locked,         // held by another program
    read_failed,    // anything else while opening or reading
};

struct InputStream {
    NativeFile handle;  // kClosedFile when closed
    std::uint64_t size;
    bool owns_handle;   // false for standard input used in place
};

InputStream closed_input();

// Opens the file at `path` for shared reading; `path` of nullptr is standard
// input. On false, `why` says what went wrong and nothing is left open.
bool open_input(InputStream& input, const char* path, StreamFailure& why);

// Closes the input if it is open.
void close_input(InputStream& input);

// Reads up to `count` bytes at `offset`, repeating short reads; `got` is less
// than `count` only where the file ends. False on a read error.
bool read_at(InputStream& input, std::uint64_t offset, void* destination, std::size_t count,
             std::size_t& got);

// Where an output goes: a file being written whole-or-nothing, or standard output.
struct OutputStream {
    FileHolder* file;  // nullptr for standard output
};

// Writes all bytes to the output. False on any failure.
bool write_output(OutputStream output, const void* source, std::size_t count);

// Copies `count` bytes of `input` from `offset` to the output, inside the kernel
// where the system can (copy_file_range on Linux, which also shares blocks on
// file systems that can), otherwise through a buffer of fixed size.
bool copy_to_output(InputStream& input, std::uint64_t offset, std::uint64_t count,
                    OutputStream output);

// Call before open_for_write(`out_path`) while `input` is open: when the output
// would replace the input's own file, lets the output take that file while
// the input can still be read (POSIX: gives up the shared lock, which the
// output's exclusive lock then replaces; Windows: continues from a temporary
// copy, since the open input would keep the file from being replaced).
bool prepare_output_over_input(InputStream& input, const char* out_path);

// Standard output in binary mode (Windows), for data bytes.
void prepare_binary_output();

// Converts one character of a file name in the system's encoding (code page
// 932 on Windows, UTF-8 elsewhere) at `text` to UTF-8. Returns the bytes of
// `text` it took (at least 1 while `available` > 0) and sets `utf8_length`
// (up to 8 bytes in `utf8`); a `utf8_length` of 0 means the first byte does
// not convert and stands alone.
std::size_t system_char_to_utf8(const char* text, std::size_t available, char utf8[8],
                                std::size_t& utf8_length);
