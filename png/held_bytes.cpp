/*
 * A growable byte block allocated with nothrow new, so running out of memory returns false instead
 * of throwing. append_bytes serves as the sink that fills it, and it calls reserve_bytes to grow
 * the block, which keeps the bytes already held.
 */
#include "png/held_bytes.h"

#include "png/chunk_format.h"

#include <cstring>
#include <new>

bool reserve_bytes(HeldBytes& buffer, std::size_t capacity)
{
    // Both conditions are needed, so a fresh buffer asked for zero bytes still gets a block.
    if (capacity <= buffer.capacity && buffer.bytes != nullptr)
        return true;
    // A request for zero bytes allocates one byte, so bytes is never null after success.
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1]);
    if (bigger == nullptr)
        return false;
    // Only the held bytes are copied, not the rest of the old capacity.
    if (buffer.size > 0)
        std::memcpy(bigger.get(), buffer.bytes.get(), buffer.size);
    buffer.bytes = std::move(bigger);
    buffer.capacity = capacity;
    return true;
}

bool append_bytes(void* context, const std::uint8_t* piece, std::size_t count)
{
    HeldBytes& buffer = *static_cast<HeldBytes*>(context);
    // buffer.size never passes kMaxChunkLength, so the difference cannot wrap.
    if (count > kMaxChunkLength - buffer.size) {
        buffer.over_limit = true;
        return false;
    }
    // size never passes capacity, so this difference cannot wrap.
    if (count > buffer.capacity - buffer.size) {
        // Grows by half: capacity 100, size 90, count 30 gives 150, which covers the 120 needed.
        // The check above keeps size + count at or below kMaxChunkLength, so the cap never cuts
        // below what is needed.
        std::size_t wanted = buffer.capacity + buffer.capacity / 2;
        if (wanted < buffer.size + count)
            wanted = buffer.size + count;
        if (wanted > kMaxChunkLength)
            wanted = kMaxChunkLength;
        if (!reserve_bytes(buffer, wanted))
            return false;
    }
    std::memcpy(buffer.bytes.get() + buffer.size, piece, count);
    buffer.size += count;
    return true;
}
