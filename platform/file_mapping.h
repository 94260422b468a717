// Whole files as one block in memory, for pngchunk: the image and the file to
// insert.
//
// A regular file is mapped, read-only and private: its pages are the system's
// file cache itself, so a file of any size is there at once and only the
// pages the program touches are ever read. The file stays open while it is
// mapped, held against writers (POSIX: a shared flock lock; Windows: read
// sharing only), and outputs copy its ranges inside the kernel where the
// system can. Anything else (a pipe, a FIFO, a device, a /proc file, a file
// whose mapping fails) is read into memory of the program's own as it
// arrives, in address space reserved up front, so the block never moves, is
// never copied, and holds at most what arrived plus one small step.
//
// Another process can still shorten a mapped file on POSIX (the lock is
// advisory), and touching a page past its new end raises SIGBUS: every read
// of a block runs inside read_guarded, which turns that into a failed read.
//
// file_mapping.cpp keeps this flow once, on the calls each system provides
// (mapping_primitives.h).
#pragma once

#include "platform/file_access.h"
#include "platform/stream_access.h"

#include <cstddef>
#include <cstdint>

struct FileBlock {
    const std::uint8_t* data;  // the file's bytes; null when it is empty
    std::uint32_t size;        // bytes in the block
    bool mapped;               // a view of the file (on Windows, after make_way_for_output,
                               // of its bytes in memory); otherwise reserved memory
    std::size_t reserved;      // address space the block holds, in bytes (for its release)
    NativeFile file;           // open while the block maps it; kClosedFile otherwise
    FileIdentity identity;     // the mapped file as it was opened; unknown for bytes read into memory
    char path[kOutputPathCapacity];  // the name it was loaded by; empty when it did not fit
};

// A block that holds nothing.
FileBlock empty_block();

// Loads the file at `path`, of at most limits.most bytes: a regular file over
// that is refused before anything is read, a stream as soon as it goes past
// it. A stream must start with limits.first_bytes (when not null) and is
// refused as soon as those bytes have arrived otherwise; a mapped file is not
// checked here. False when the file cannot be opened (missing, a folder, held
// by another program) or read, or breaks a limit; `block` is then empty.
bool load_file_block(const char* path, const InputLimits& limits, FileBlock& block);

// Gives back the block's memory or mapping and closes its file. The block is
// empty afterwards; an empty block is allowed.
void release_file_block(FileBlock& block);

// Writes `count` bytes of the block from `offset` on to the output: copied
// by the kernel from the block's file where the system can, from memory
// otherwise. False on any failure, a file shortened meanwhile included.
bool write_block_range(FileHolder& output, const FileBlock& block, std::uint32_t offset,
                       std::uint32_t count);

// Call before opening an output to `path`. When `path` names the block's own
// file, lets the file go so that the output may replace it (POSIX: the lock;
// Windows, where a mapped file cannot be replaced: the bytes move into memory
// at the same address). The block keeps its address and its bytes. False
// when that fails; the block is then empty and must not be read. When the
// output replaces the block's file (that file, or whatever another program
// has put under the block's name since), `replaced` is set to the file as it
// was loaded, for expect_target; otherwise it is left as it is.
bool make_way_for_output(FileBlock& block, const char* path, FileIdentity& replaced);

// Runs `read(context)`, which reads blocks. When it touches a page past the
// end of a mapped file that another process shortened meanwhile, it is
// abandoned where it stands and this returns false. It must therefore own
// nothing that needs releasing (no heap memory, no open file, no lock); calls
// do not nest.
bool read_guarded(void (*read)(void* context), void* context);

// The same for a callable object: read_guarded([&] { ... }).
template <typename Read>
bool read_guarded(const Read& read)
{
    return read_guarded([](void* context) { (*static_cast<const Read*>(context))(); },
                        const_cast<Read*>(&read));
}
