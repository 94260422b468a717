// The calls each system provides to the file blocks (file_mapping.cpp), which
// keep the flow of file_mapping.h once on top of them. Only the platform layer
// includes this header.
#pragma once

#include "platform/file_mapping.h"

#include <cstddef>
#include <cstdint>

// Reserved memory is made usable in steps of this many bytes, which is
// therefore the most a block that is read holds beyond what arrived.
constexpr std::size_t kMemoryStep = std::size_t{1} << 20;

// Maps the first `size` bytes (at least 1) of the open regular file, read-only
// and private, and fills the block's data, size, mapped and reserved fields.
// False when the system cannot map it; the block is then untouched.
bool native_map_file(NativeFile file, std::uint32_t size, FileBlock& block);

// Reserves address space for up to `wanted` bytes, none of it usable yet.
// Where that much is not free in one piece (a 32-bit process), as much as is:
// `reserved` tells how much, a multiple of kMemoryStep. False when none could be had.
bool native_reserve_memory(std::size_t wanted, std::uint8_t*& base, std::size_t& reserved);

// Makes the bytes from `from` to `to` of a reservation usable, reading as
// zeros until written; `from` is a multiple of kMemoryStep. Only what is touched
// takes memory.
bool native_commit_memory(std::uint8_t* base, std::size_t from, std::size_t to);

// Gives back a block's mapping or reservation (not its file).
void native_release_block(const FileBlock& block);

// Where a mapped file cannot be replaced (Windows): moves the bytes of the
// mapped block into memory at the same address and closes its file. False
// when that fails; the block is then empty.
bool native_copy_mapping(FileBlock& block);
