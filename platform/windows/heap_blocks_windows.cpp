// Heap blocks on Windows: the process heap.
#include "platform/file_access.h"

#include <windows.h>

#include <cstdint>

// Allocates anew when `data` is null and otherwise resizes the existing block to `count` bytes. On
// failure `data` and `size` keep their old values.
bool buffer_resize(ByteBuffer& buffer, std::uint32_t count)
{
    void* block = buffer.data == nullptr ? HeapAlloc(GetProcessHeap(), 0, count)
                                         : HeapReAlloc(GetProcessHeap(), 0, buffer.data, count);
    if (block == nullptr)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = count;
    return true;
}

void release_block(void* block)
{
    // A null block is skipped, so an empty buffer can be released.
    if (block != nullptr)
        HeapFree(GetProcessHeap(), 0, block);
}
