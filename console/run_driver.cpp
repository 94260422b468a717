#include "console/run_driver.h"

#include "console/chunk_listing.h"
#include "console/load_file.h"
#include "console/operations.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "platform/file_choosers.h"
#include "png/chunk_cursor.h"

#include <cstring>

namespace {

enum Operation { kInsert = 1, kExtract = 2 };

// Takes the first argument as the path, whatever it begins with; a longer
// argument is cut to what the buffer holds.
void copy_argument(PathBuffer& path, const char* argument)
{
    std::size_t length = std::strlen(argument);
    if (length > kPathCapacity - 1)
        length = kPathCapacity - 1;
    std::memcpy(path.text, argument, length);
    path.text[length] = '\0';
}

// Everything after loading; the image stays owned by the caller.
bool run_on_image(const ByteBuffer& image, PathBuffer& path)
{
    ChunkCursor cursor = {image.data, image.data, image.size};
    if (!has_png_signature(cursor))
        return true;
    const std::int32_t chunk_count = list_chunks(cursor);
    cursor.pos = cursor.base;
    write_line("");

    std::int32_t choice = 0;  // stays 0 when the answer is not a number
    write_prompt(kTextSelectOperation);
    read_number(choice);
    write_line("");
    if (choice == kInsert)
        return insert_chunk(cursor, path);
    if (choice == kExtract)
        return extract_chunk(cursor, chunk_count, path);
    return true;
}

}  // namespace

int run_program(int argc, char** argv)
{
    PathBuffer path;
    path.text[0] = '\0';
    if (argc >= 2) {
        copy_argument(path, argv[1]);
    }
    else {
        write_line(kTextSelectPng);
        if (!choose_open_file(path, png_filter, kTextSelectPng)) {
            flush_output();
            return 0;
        }
    }
    write_line(path.text);
    write_line("");

    ByteBuffer image = {nullptr, 0};
    std::uint32_t size = 0;
    bool output_written = true;
    if (load_file(path.text, UINT32_MAX, 0, 0, image, size))
        output_written = run_on_image(image, path);
    release_block(image.data);

    if (!output_written) {
        write_error_line(kTextWriteFailed);
        return 1;
    }
    flush_output();
    return 0;
}
