// Bytes held in one block that grows as they arrive, allocated without
// exceptions: a value too large for memory is a failure the caller reports,
// not an abort. It never grows past what a chunk's data field can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct HeldBytes {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool over_limit = false;  // more was offered than any chunk holds
};

// Makes room for `capacity` bytes in all (at least one: an empty value is a
// block too, never null). False when out of memory.
bool reserve_bytes(HeldBytes& buffer, std::size_t capacity);

// Appends a piece, growing by half as it fills, never past 2^31 - 1 bytes; a
// ByteSink and an InflateSink, the HeldBytes its context. False when out of
// memory or over that limit (over_limit).
bool append_bytes(void* buffer, const std::uint8_t* piece, std::size_t count);
