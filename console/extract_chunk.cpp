#include "console/operations.h"
#include "console/save_path.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "platform/file_mapping.h"
#include "png/cursor_searches.h"

namespace {

// The output holds exactly the `length` bytes of the image at `offset`, or
// is as it was when this returns false.
bool write_data(const char* path, const FileBlock& image, std::uint32_t offset, std::uint32_t length,
                const FileIdentity& replaced)
{
    FileHolder holder = closed_holder();
    const bool opened = open_for_write(holder, path);
    expect_target(holder, replaced);
    const bool written = opened && write_block_range(holder, image, offset, length) && commit_write(holder);
    close_file(holder);
    return written;
}

}  // namespace

bool extract_chunk(ChunkCursor& cursor, FileBlock& image, std::int32_t chunk_count, PathBuffer& path)
{
    std::int32_t number = 0;  // stays 0 when the answer is not a number
    write_prompt(kTextSelectChunk);
    read_number(number);
    if (output_failed())
        return true;  // a choice nobody saw asked for chooses nothing
    // A negative number names no chunk, like one past the last.
    if (number < 0 || number >= chunk_count)
        return true;
    bool found = false;
    std::uint32_t length = 0;
    // A file shortened since the listing fails the extraction.
    if (!read_guarded([&] {
            found = walk_to_chunk(cursor, number);
            if (found)
                length = chunk_length(cursor);
        }))
        return false;
    if (!found)
        return true;

    const SaveChoice chosen = choose_save_path(path, all_files_filter, kTextEnterOutputName);
    if (chosen != SaveChoice::chosen)
        return chosen == SaveChoice::cancelled;
    const auto offset = static_cast<std::uint32_t>(cursor.pos - cursor.base) + kDataOffset;
    FileIdentity replaced = unknown_identity();
    return make_way_for_output(image, path.text, replaced) && write_data(path.text, image, offset, length, replaced);
}
