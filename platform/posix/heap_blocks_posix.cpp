// Heap blocks on POSIX systems: mapped pages, or malloc in sanitizer builds.
#include "platform/file_access.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(PNGCHUNK_SANITIZED)

// Sanitizer builds keep to malloc, whose block bounds AddressSanitizer checks.
bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    // A zero-byte request still gets a block, so that success never looks like failure.
    const std::size_t bytes = count == 0 ? 1 : count;
    void* block = buffer.data == nullptr ? std::malloc(bytes) : std::realloc(buffer.data, bytes);
    if (block == nullptr)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    std::free(block);
}

#else

namespace {

// Blocks are mapped with MAP_POPULATE: the kernel provides every page at once,
// which costs a fraction of faulting them in one at a time as the read of a
// large file, or the first pass over it, would otherwise do. The mapping's
// length is kept in a header in front of the block.
//
// Transparent huge pages (an aligned mapping advised MADV_HUGEPAGE, populated
// before the read) were measured as the alternative and are not used: on the
// virtual machines we build on, which hand free memory back to their host in
// large blocks, blocks of 512 MiB and more, and any block in a run after a
// pause, took two to three times as long with them; only blocks of up to
// 256 MiB in back-to-back runs gained (about a third).
constexpr std::size_t kBlockHeader = 16;  // keeps the block 16-byte aligned

std::uint8_t* map_block(std::size_t bytes)
{
    const std::size_t length = kBlockHeader + bytes;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    std::memcpy(mapping, &length, sizeof length);
    return static_cast<std::uint8_t*>(mapping) + kBlockHeader;
}

std::size_t mapped_length(const void* block)
{
    std::size_t length = 0;
    std::memcpy(&length, static_cast<const std::uint8_t*>(block) - kBlockHeader, sizeof length);
    return length;
}

}  // namespace

bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    std::uint8_t* block = map_block(count);
    if (block == nullptr)
        return false;
    if (buffer.data != nullptr) {
        std::memcpy(block, buffer.data, count < buffer.size ? count : buffer.size);
        release_block(buffer.data);
    }
    buffer.data = block;
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    if (block != nullptr)
        munmap(static_cast<std::uint8_t*>(block) - kBlockHeader, mapped_length(block));
}

#endif
