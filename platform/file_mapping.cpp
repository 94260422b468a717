// The file blocks' flow, the same on every system, on top of the calls in
// mapping_primitives.h: map what can be mapped, read the rest into reserved
// memory as it arrives, write ranges out, make way for an output.
#include "platform/file_mapping.h"

#include "platform/file_faults.h"
#include "platform/file_primitives.h"
#include "platform/mapping_primitives.h"
#include "platform/stream_primitives.h"

#include <cstdint>
#include <cstring>

namespace {

// Checks bytes that just arrived at offset `at` of a stream against the bytes
// it must start with. A stream whose start is already past them passes.
bool starts_as_it_must(const InputLimits& limits, std::uint64_t at, const std::uint8_t* bytes,
                       std::size_t count)
{
    if (limits.first_bytes == nullptr || at >= limits.first_length)
        return true;
    const std::uint64_t wanted = limits.first_length - at;
    const std::size_t compared = count < wanted ? count : static_cast<std::size_t>(wanted);
    return std::memcmp(bytes, limits.first_bytes + at, compared) == 0;
}

// Reads `file` to its end into memory of the block's own: address space for
// the most it may hold is reserved first and made usable step by step as the
// bytes arrive, so the block never moves. A stream that starts wrong, or goes
// on past its limit, is refused as soon as that shows.
bool read_to_memory(NativeFile file, const InputLimits& limits, FileBlock& block)
{
    // A block's size is 32-bit.
    const std::uint64_t most = limits.most < UINT32_MAX ? limits.most : UINT32_MAX;
    // Room for `most` bytes and at least one more, where the address space has it.
    const std::uint64_t steps = most / kMemoryStep + 1;
    const std::uint64_t wanted = steps < SIZE_MAX / kMemoryStep ? steps * kMemoryStep
                                                                : SIZE_MAX / kMemoryStep * kMemoryStep;
    std::uint8_t* base = nullptr;
    std::size_t reserved = 0;
    if (!native_reserve_memory(static_cast<std::size_t>(wanted), base, reserved))
        return false;
    FileBlock memory = {base, 0, false, reserved, kClosedFile, unknown_identity(), {}};

    std::size_t usable = 0;
    std::uint64_t used = 0;
    bool ended = false;
    for (;;) {
        if (used == usable && usable < reserved) {
            const std::size_t next = reserved - usable < kMemoryStep ? reserved : usable + kMemoryStep;
            if (!native_commit_memory(base, usable, next))
                break;
            usable = next;
        }
        // Once the reservation is full, one byte more tells whether the stream goes on.
        std::uint8_t probe = 0;
        const bool full = used == usable;
        std::uint8_t* destination = full ? &probe : base + static_cast<std::size_t>(used);
        const std::size_t room = full ? 1 : usable - static_cast<std::size_t>(used);
        const long n = g_read_call(file, destination, static_cast<std::uint32_t>(room));
        if (n < 0)
            break;
        if (n == 0) {
            ended = limits.first_bytes == nullptr || used >= limits.first_length;
            break;
        }
        const auto got = static_cast<std::uint64_t>(n);
        // `used` never passes `most`, so the subtraction cannot wrap.
        if (!starts_as_it_must(limits, used, destination, static_cast<std::size_t>(got)) || full ||
            got > most - used)
            break;
        used += got;
    }
    if (!ended || used == 0) {
        native_release_block(memory);
        return ended;  // an empty stream is an empty block
    }
    memory.size = static_cast<std::uint32_t>(used);
    block = memory;
    return true;
}

}  // namespace

FileBlock empty_block()
{
    return FileBlock{nullptr, 0, false, 0, kClosedFile, unknown_identity(), {}};
}

bool load_file_block(const char* path, const InputLimits& limits, FileBlock& block)
{
    block = empty_block();
    NativeFile file = kClosedFile;
    StreamFailure why = StreamFailure::none;
    int code = 0;
    if (!native_open_shared(path, file, why, code))
        return false;
    std::uint64_t size = 0;
    bool known = false;
    // A file whose size is known is refused before anything is read when too large.
    if (!native_size(file, size, known) || (known && size > limits.most)) {
        native_close(file);
        return false;
    }
    // /proc files report a size of 0 and are read like streams.
    if (known && size > 0 && size <= UINT32_MAX &&
        native_map_file(file, static_cast<std::uint32_t>(size), block)) {
        block.file = file;
        block.identity = identify_open_file(file);
        const std::size_t length = std::strlen(path);
        if (length < sizeof block.path)
            std::memcpy(block.path, path, length + 1);
        return true;
    }
    const bool read = read_to_memory(file, limits, block);
    native_close(file);
    return read;
}

void release_file_block(FileBlock& block)
{
    if (block.reserved != 0)
        native_release_block(block);
    if (block.file != kClosedFile)
        native_close(block.file);
    block = empty_block();
}

bool write_block_range(FileHolder& output, const FileBlock& block, std::uint32_t offset,
                       std::uint32_t count)
{
    if (offset > block.size || count > block.size - offset)
        return false;
    std::uint32_t done = 0;
    if (block.file != kClosedFile) {
        while (done < count) {
            const long n = native_copy_range(block.file, std::uint64_t{offset} + done, output.handle,
                                             count - done);
            // 0: no kernel copy between these two files, or the file ended
            // early; the write below goes on from memory, or fails.
            if (n <= 0 || static_cast<std::uint64_t>(n) > count - done)
                break;
            done += static_cast<std::uint32_t>(n);
        }
    }
    return done == count || write_from(output, block.data + offset + done, count - done);
}

bool make_way_for_output(FileBlock& block, const char* path, FileIdentity& replaced)
{
    if (block.file == kClosedFile)
        return true;
    const bool same = native_same_file(block.file, path);
    if (block.identity.known && (same || (block.path[0] != '\0' && (std::strcmp(block.path, path) == 0 ||
                                                                   native_same_named_file(block.path, path)))))
        replaced = block.identity;
    if (!same)
        return true;
    // POSIX: the lock is let go, and the mapping reads on from the old file
    // once the output has taken its name.
    if (native_make_way_for_output(block.file))
        return true;
    return native_copy_mapping(block);
}
