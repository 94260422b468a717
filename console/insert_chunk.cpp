#include "console/load_file.h"
#include "console/operations.h"
#include "console/save_path.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "png/chunk_type_text.h"
#include "png/chunk_walks.h"
#include "png/chunk_builder.h"

#include <cstring>

namespace {

// The new PNG file: everything before the insertion point, the new chunk,
// then IEND and everything after it, unchanged.
bool write_new_png(const char* path, const ChunkCursor& cursor, const ByteBuffer& chunk)
{
    const auto before = static_cast<std::uint32_t>(cursor.pos - cursor.base);
    FileHolder holder = closed_holder();
    const bool written = open_for_write(holder, path) &&
                         write_from(holder, cursor.base, before) &&
                         write_from(holder, chunk.data, chunk.size) &&
                         write_from(holder, cursor.pos, cursor.size - before) &&
                         commit_write(holder);
    close_file(holder);
    return written;
}

// Runs the operation once the chunk buffer exists; the caller releases it.
bool insert_into(ChunkCursor& cursor, PathBuffer& path, ByteBuffer& chunk)
{
    write_line(kTextSelectInsertFile);
    path.text[0] = '\0';
    if (!choose_open_file(path, all_files_filter, kTextSelectInsertFile))
        return true;
    write_line(path.text);
    write_line(line_end());  // so that two empty lines follow the path

    // The file goes straight to its final place in the chunk: after the length
    // and type fields, with room for the CRC behind it.
    std::uint32_t length = 0;
    if (!load_file(path.text, kMaxChunkLength, kDataOffset, kChunkOverhead - kDataOffset, chunk,
                   length))
        return true;

    write_prompt(kTextEnterChunkName);
    char name[kTypeSize + 1] = {};  // a shorter name leaves zero bytes in the type
    if (!read_word(name, sizeof name))
        return true;
    char name_text[kTypeSize + 1];
    make_type_text(reinterpret_cast<const std::uint8_t*>(name), name_text);
    write_line(name_text);
    write_line("");

    walk_to_insertion_point(cursor);
    // length <= 2^31 - 1 (load_file's limit), so the chunk's 12 more bytes fit.
    complete_chunk(chunk.data, length, reinterpret_cast<const std::uint8_t*>(name));

    const SaveChoice chosen = choose_save_path(path, png_filter, kTextEnterSaveName);
    if (chosen != SaveChoice::chosen)
        return chosen == SaveChoice::cancelled;
    return write_new_png(path.text, cursor, chunk);
}

}  // namespace

bool insert_chunk(ChunkCursor& cursor, PathBuffer& path)
{
    ByteBuffer chunk = {nullptr, 0};
    const bool result = insert_into(cursor, path, chunk);
    release_block(chunk.data);
    return result;
}
