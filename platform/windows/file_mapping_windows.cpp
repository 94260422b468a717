// File blocks on Windows: file mappings and reserved address space. A file
// is held with read sharing only while it is mapped, so nobody can change or
// shorten it meanwhile, and no read of a block needs guarding.
#include "platform/mapping_primitives.h"

#include <windows.h>

#include <cstring>

bool native_map_file(NativeFile file, std::uint32_t size, FileBlock& block)
{
    const HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, size, nullptr);
    if (section == nullptr)
        return false;
    void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
    CloseHandle(section);  // the view keeps it
    if (view == nullptr)
        return false;
    block.data = static_cast<const std::uint8_t*>(view);
    block.size = size;
    block.mapped = true;
    block.reserved = size;
    return true;
}

bool native_reserve_memory(std::size_t wanted, std::uint8_t*& base, std::size_t& reserved)
{
    // Halved, in whole steps, until the address space has room: a 32-bit
    // process rarely has 4 GiB, or even 2, free in one piece.
    for (std::size_t length = wanted; length >= kMemoryStep;
         length = length / 2 / kMemoryStep * kMemoryStep) {
        void* start = VirtualAlloc(nullptr, length, MEM_RESERVE, PAGE_NOACCESS);
        if (start != nullptr) {
            base = static_cast<std::uint8_t*>(start);
            reserved = length;
            return true;
        }
    }
    return false;
}

bool native_commit_memory(std::uint8_t* base, std::size_t from, std::size_t to)
{
    return VirtualAlloc(base + from, to - from, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void native_release_block(const FileBlock& block)
{
    void* start = const_cast<std::uint8_t*>(block.data);
    if (block.mapped)
        UnmapViewOfFile(start);
    else
        VirtualFree(start, 0, MEM_RELEASE);
}

bool native_copy_mapping(FileBlock& block)
{
    // The bytes go to memory of the paging file, whose view then takes the
    // old view's place at the same address.
    void* const address = const_cast<std::uint8_t*>(block.data);
    const std::uint32_t size = block.size;
    const HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
    void* copy = section != nullptr ? MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    bool moved = false;
    if (copy != nullptr) {
        std::memcpy(copy, address, size);
        UnmapViewOfFile(copy);
        UnmapViewOfFile(address);
        CloseHandle(block.file);
        block.file = kClosedFile;
        // The program has one thread: nothing has taken the address since.
        void* view = MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, size, address);
        moved = view == address;
        if (!moved && view != nullptr)
            UnmapViewOfFile(view);
        if (!moved)
            block.data = nullptr;  // gone: nothing is left to release
    }
    if (section != nullptr)
        CloseHandle(section);
    if (!moved) {
        if (block.data != nullptr)
            UnmapViewOfFile(address);
        if (block.file != kClosedFile)
            CloseHandle(block.file);
        block = empty_block();
    }
    return moved;
}

bool read_guarded(void (*read)(void* context), void* context)
{
    read(context);
    return true;
}
