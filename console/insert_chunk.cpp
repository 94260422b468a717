#include "console/operations.h"
#include "console/save_path.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "platform/file_mapping.h"
#include "png/chunk_builder.h"
#include "png/chunk_type_text.h"
#include "png/cursor_searches.h"

namespace {

// The file to insert: at most the largest data a PNG chunk may hold.
const InputLimits kDataLimits = {kMaxChunkLength, nullptr, 0};

// The new PNG file: everything before the insertion point, the new chunk,
// then IEND and everything after it, unchanged. The chunk's data goes out
// straight from its file, between the frame's header and CRC.
bool write_new_png(const char* path, const FileBlock& image, std::uint32_t point,
                   const ChunkFrame& frame, const FileBlock& data, const FileIdentity& replaced)
{
    FileHolder holder = closed_holder();
    const bool opened = open_for_write(holder, path);
    expect_target(holder, replaced);
    const bool written = opened &&
                         write_block_range(holder, image, 0, point) &&
                         write_from(holder, frame.header, sizeof frame.header) &&
                         write_block_range(holder, data, 0, data.size) &&
                         write_from(holder, frame.crc, sizeof frame.crc) &&
                         write_block_range(holder, image, point, image.size - point) &&
                         commit_write(holder);
    close_file(holder);
    return written;
}

// Runs the operation once the data's block exists; the caller releases it.
bool insert_into(ChunkCursor& cursor, FileBlock& image, PathBuffer& path, FileBlock& data)
{
    write_line(kTextSelectInsertFile);
    path.text[0] = '\0';
    if (!choose_open_file(path, all_files_filter, kTextSelectInsertFile))
        return true;
    write_line(path.text);
    write_line(line_end());  // so that two empty lines follow the path

    if (!load_file_block(path.text, kDataLimits, data))
        return true;

    write_prompt(kTextEnterChunkName);
    char name[kTypeSize + 1] = {};  // a shorter name leaves zero bytes in the type
    if (!read_word(name, sizeof name))
        return true;
    const auto* type = reinterpret_cast<const std::uint8_t*>(name);
    char name_text[kTypeSize + 1];
    make_type_text(type, name_text);
    write_line(name_text);
    write_line("");

    const SaveChoice chosen = choose_save_path(path, png_filter, kTextEnterSaveName);
    if (chosen != SaveChoice::chosen)
        return chosen == SaveChoice::cancelled;
    // The walk and the CRC read both files; one shortened meanwhile fails the save.
    ChunkFrame frame;
    if (!read_guarded([&] {
            walk_to_insertion_point(cursor);
            frame_chunk(frame, data.data, data.size, type);
        }))
        return false;
    const auto point = static_cast<std::uint32_t>(cursor.pos - cursor.base);
    FileIdentity replaced = unknown_identity();
    return make_way_for_output(image, path.text, replaced) && make_way_for_output(data, path.text, replaced) &&
           write_new_png(path.text, image, point, frame, data, replaced);
}

}  // namespace

bool insert_chunk(ChunkCursor& cursor, FileBlock& image, PathBuffer& path)
{
    FileBlock data = empty_block();
    const bool result = insert_into(cursor, image, path, data);
    release_file_block(data);
    return result;
}
