#include "console/load_file.h"

bool load_file(const char* path, std::uint32_t max_size, std::uint32_t headroom,
               std::uint32_t tailroom, ByteBuffer& buffer, std::uint32_t& file_bytes)
{
    FileHolder holder = closed_holder();
    std::uint32_t size = 0;
    // The block size headroom + size + tailroom must not wrap around.
    const bool loaded = open_for_read(holder, path) && file_size(holder, size) &&
                        size <= max_size && headroom <= UINT32_MAX - tailroom &&
                        size <= UINT32_MAX - (headroom + tailroom) &&
                        buffer_resize(buffer, headroom + size + tailroom) &&
                        read_into(holder, buffer.data + headroom, size);
    close_file(holder);
    file_bytes = size;
    return loaded;
}
