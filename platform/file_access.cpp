// The parts of the file layer that are the same on every system.
#include "platform/file_access.h"

FileHolder closed_holder()
{
    FileHolder holder;
    holder.handle = kClosedFile;
    holder.target_path[0] = '\0';
    holder.temp_path[0] = '\0';
    holder.target_lock = kClosedFile;
    return holder;
}

bool write_whole_file(const char* path, const void* source, std::uint32_t count)
{
    FileHolder holder = closed_holder();
    const bool written = open_for_write(holder, path) && write_from(holder, source, count) &&
                         commit_write(holder);
    close_file(holder);
    return written;
}
