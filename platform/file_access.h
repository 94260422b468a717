// Files and heap blocks, the only way the rest of the program touches either.
//
// Every open takes the file for this program alone: Windows opens with no
// sharing; POSIX takes an exclusive advisory lock (flock) and treats a file
// locked by someone else as one that cannot be opened. No open waits for a
// peer: a FIFO with no writer reads as empty, one with no reader cannot be
// written.
//
// Outputs are written whole or not at all: open_for_write prepares a new
// temporary file beside the target, and only commit_write puts it in the
// target's place, in one step. Closing a holder before that throws the
// temporary file away and leaves any existing target as it was. While an
// output is open, a full disk, a file-size limit or a reader that went away
// shows as a failed write, never as the death of the process. Several outputs
// may be open at once, in several threads (up to 256); their holders are
// each used by one thread.
//
// An output that replaces a file the program read (an edit in place) is told
// what that file was when it was read (expect_target): the commit then
// replaces it only while it is still the same file, unchanged, so that a
// change another program made meanwhile is never overwritten. The replacement
// keeps the replaced file's permission bits, its owner and group where the
// user may set them, and its access control list (POSIX ACL, Windows security
// descriptor); an ACL that cannot be kept fails the output rather than leave
// the file open to more users. Other extended attributes are kept where the
// file system allows.
//
// These contracts hold on every system; file_access.cpp keeps the bookkeeping
// once, on top of the few calls each system provides (file_primitives.h).
#pragma once

#include <cstdint>

#ifdef _WIN32
using NativeFile = void*;                  // a HANDLE
#else
using NativeFile = int;                    // a file descriptor
#endif

// Longest path the platform layer builds for a temporary file, terminator included.
constexpr std::uint32_t kOutputPathCapacity = 4096;

// What an open output will do on commit.
enum class OutputKind : std::uint8_t {
    none,          // no output pending
    in_place,      // a device or FIFO, written directly; nothing to move
    named_temp,    // a temporary file with a name, renamed over the target
    unnamed_temp,  // a file with no name yet (Linux O_TMPFILE), named on commit
};

// Which file an open file is, and how it stood when looked at: its device and
// number (POSIX: st_dev and st_ino; Windows: the volume's serial number and
// the file index), its size, and its modification and change times (in the
// system's own units). Only regular files have one.
struct FileIdentity {
    bool known;
    std::uint64_t device;
    std::uint64_t index;
    std::uint64_t size;
    std::int64_t modified;
    std::int64_t changed;
};

// A file's last access and last modification, in the system's own units
// (POSIX: seconds and nanoseconds since 1970; Windows: FILETIME ticks, the
// fractions unused), to give another file the same (cp -p, touch -r).
struct FileTimes {
    bool known;
    std::int64_t accessed;
    std::int64_t accessed_fraction;
    std::int64_t modified;
    std::int64_t modified_fraction;
};

// Why the last open_for_write or commit_write of a holder failed, where the
// caller says more than that writing failed.
enum class OutputFailure : std::uint8_t {
    other,
    target_changed,   // the target is no longer the file expect_target named; nothing replaced
    access_not_kept,  // the target's access control list could not be given to the new file
};

struct FileHolder {
    NativeFile handle;  // kClosedFile when closed
    OutputKind output;
    bool target_existed;  // the target was there when the output was prepared
    // While an output is being written: the file it will replace, and the
    // temporary file that holds it until then. Empty otherwise.
    char target_path[kOutputPathCapacity];
    char temp_path[kOutputPathCapacity];
    NativeFile target_lock;  // holds the existing target locked while it is replaced
    int slot;                // its place among the open outputs the platform keeps, or -1
    FileIdentity expected;   // when known: what the target must still be at the commit
    FileTimes times;         // when known: the times the output gets at the commit
    OutputFailure failure;   // kept after the holder is closed, until it is opened again
};

struct ByteBuffer {
    std::uint8_t* data;  // heap block, or null
    std::uint32_t size;  // bytes in the block
};

extern const NativeFile kClosedFile;

// A holder that is closed and has no output pending.
FileHolder closed_holder();

FileIdentity unknown_identity();

// The identity of an open regular file; unknown for anything else.
FileIdentity identify_open_file(NativeFile file);

// The identity of the regular file at `path` (links followed), without
// opening it for reading; unknown when there is none.
FileIdentity identify_named_file(const char* path);

// True when both are known and name the same file with the same size and times.
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// Closes the file if open. A pending output that was not committed is
// discarded: its temporary file is removed. The holder is closed afterwards
// in every case (retrying a failed close could close another file); false
// when the system reported an error while closing.
bool close_file(FileHolder& holder);

// Opens an existing file for reading, for this program alone.
bool open_for_read(FileHolder& holder, const char* path);

// True when the open file's size is known before it is read: a regular file
// (a disk file on Windows). Pipes, FIFOs, devices and /proc files are read to
// their end instead.
bool size_is_known(FileHolder& holder);

// Size of the open file. False when it cannot be taken, is not known in
// advance, or does not fit in 32 bits: such a file is never read as a
// silently cut copy.
bool file_size(FileHolder& holder, std::uint32_t& size);

// Reads exactly `count` bytes from the current position, repeating short
// reads. False on a read error or when the file ends first.
bool read_into(FileHolder& holder, void* destination, std::uint32_t count);

// Reads what is there, up to `count` bytes: `done` is 0 only at the end of
// the file. False on a read error.
bool read_some(FileHolder& holder, void* destination, std::uint32_t count, std::uint32_t& done);

// Prepares the output `path`: a new temporary file in the target's folder
// (through a symbolic link to the file it names), or the target itself when
// it exists and cannot be replaced, like a device. Fails when the folder is
// missing or not writable, or when the target is a folder, is not writable, is
// held by another program, or is a FIFO with no reader; and (failure
// access_not_kept) when the target's access control list cannot be given to
// the new file.
bool open_for_write(FileHolder& holder, const char* path);

// Call after open_for_write when the output replaces a file the program
// read: `read` is that file as it was read. commit_write then replaces the
// target only while it is still that file, with the same size and times; a
// target that another program changed, replaced or removed meanwhile is left
// as it is, and the commit fails with failure target_changed.
void expect_target(FileHolder& holder, const FileIdentity& read);

// The access and modification times of an open file; unknown (known false)
// where the system does not tell them.
FileTimes file_times(NativeFile file);

// Call after open_for_write: commit_write gives the output these times after
// its last byte, before it takes the target's place; a commit that cannot
// fails. Nothing is done for an output written in place (a device, a FIFO).
void keep_times(FileHolder& holder, const FileTimes& times);

// Writes all `count` bytes, repeating short writes. False on any failure.
bool write_from(FileHolder& holder, const void* source, std::uint32_t count);

// Flushes the output to disk, closes it and moves it over the target in one
// step. False when any of that fails; the target is then as it was before and
// nothing is left behind. The holder is closed afterwards in every case.
bool commit_write(FileHolder& holder);

// open_for_write, one write_from, commit_write: the file at `path` holds
// exactly the `count` bytes afterwards, or is as it was when this returns false.
bool write_whole_file(const char* path, const void* source, std::uint32_t count);

// Makes `data` a block of exactly `count` bytes, keeping its contents up to the
// smaller size. On failure data and size are as they were.
bool buffer_resize(ByteBuffer& buffer, std::uint32_t count);

// Gives a block from buffer_resize back to the heap; null is allowed.
void release_block(void* block);

// Call first in every thread that works on files beside the main one. On
// POSIX it leaves the terminating signals to the main thread, whose handler
// then waits for the commits under way (see native_publish_output).
void enter_worker_thread();
