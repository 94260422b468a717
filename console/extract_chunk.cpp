#include "console/operations.h"
#include "console/save_path.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "png/chunk_walks.h"

bool extract_chunk(ChunkCursor& cursor, std::int32_t chunk_count, PathBuffer& path)
{
    std::int32_t number = 0;  // stays 0 when the answer is not a number
    write_prompt(kTextSelectChunk);
    read_number(number);
    if (output_failed())
        return true;  // a choice nobody saw asked for chooses nothing
    // A negative number names no chunk, like one past the last.
    if (number < 0 || number >= chunk_count || !walk_to_chunk(cursor, number))
        return true;

    const SaveChoice chosen = choose_save_path(path, all_files_filter, kTextEnterOutputName);
    if (chosen != SaveChoice::chosen)
        return chosen == SaveChoice::cancelled;
    return write_whole_file(path.text, cursor.pos + kDataOffset, chunk_length(cursor));
}
