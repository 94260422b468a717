#include "console/load_file.h"

#include <algorithm>

namespace {

// First block for a file whose size is not known in advance; it doubles as
// the file turns out longer.
constexpr std::uint64_t kFirstStreamBlock = 1u << 16;

// Reads the file to its end into a new block. `expected` bytes, the size the
// system gave, must all be there; more may follow where that size was not
// the whole truth (pipes, FIFOs and devices report none, /proc files report 0).
// More than `max_size` bytes is refused like a file that is too large.
bool read_to_end(FileHolder& holder, std::uint32_t expected, std::uint32_t max_size,
                 std::uint32_t headroom, std::uint32_t tailroom, ByteBuffer& buffer,
                 std::uint32_t& file_bytes)
{
    const std::uint64_t extra = std::uint64_t{headroom} + tailroom;
    if (extra > UINT32_MAX || expected > max_size || expected > UINT32_MAX - extra)
        return false;
    // Room for data the block can ever have: max_size, and what the 32-bit block size leaves.
    const std::uint64_t most = std::min<std::uint64_t>(max_size, UINT32_MAX - extra);
    if (!buffer_resize(buffer, static_cast<std::uint32_t>(extra + expected)) ||
        !read_into(holder, buffer.data + headroom, expected))
        return false;
    std::uint64_t capacity = expected;  // data bytes the block holds
    std::uint64_t used = expected;
    for (;;) {
        std::uint32_t done = 0;
        if (used < capacity) {
            if (!read_some(holder, buffer.data + headroom + used,
                           static_cast<std::uint32_t>(capacity - used), done))
                return false;
        }
        else {
            // Full: one more byte tells whether the file goes on.
            std::uint8_t probe = 0;
            if (!read_some(holder, &probe, 1, done))
                return false;
            if (done != 0) {
                if (capacity >= most)
                    return false;  // too large
                const std::uint64_t next = std::min<std::uint64_t>(
                    std::max<std::uint64_t>(capacity * 2, kFirstStreamBlock), most);
                if (!buffer_resize(buffer, static_cast<std::uint32_t>(extra + next)))
                    return false;
                capacity = next;
                buffer.data[headroom + used] = probe;
            }
        }
        if (done == 0)
            break;
        used += done;
    }
    file_bytes = static_cast<std::uint32_t>(used);
    // The block is exactly as large as what it holds.
    return used == capacity || buffer_resize(buffer, static_cast<std::uint32_t>(extra + used));
}

}  // namespace

bool load_file(const char* path, std::uint32_t max_size, std::uint32_t headroom,
               std::uint32_t tailroom, ByteBuffer& buffer, std::uint32_t& file_bytes)
{
    FileHolder holder = closed_holder();
    file_bytes = 0;
    std::uint32_t size = 0;
    // A file whose size is known is refused before anything is allocated when too large.
    const bool loaded = open_for_read(holder, path) &&
                        (!size_is_known(holder) || file_size(holder, size)) &&
                        read_to_end(holder, size, max_size, headroom, tailroom, buffer, file_bytes);
    close_file(holder);
    return loaded;
}
