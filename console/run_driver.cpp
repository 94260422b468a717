#include "console/run_driver.h"

#include "console/chunk_listing.h"
#include "console/load_file.h"
#include "console/operations.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_access.h"
#include "platform/file_choosers.h"
#include "platform/visible_text.h"
#include "png/chunk_cursor.h"

#include <cstring>

namespace {

enum Operation { kInsert = 1, kExtract = 2 };

// Takes the first argument as the path, whatever it begins with. False when
// it does not fit the buffer: a cut path could name a different file.
bool copy_argument(PathBuffer& path, const char* argument)
{
    const std::size_t length = std::strlen(argument);
    if (length > kPathCapacity - 1)
        return false;
    std::memcpy(path.text, argument, length + 1);
    return true;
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
    if (output_failed())
        return true;  // a menu nobody saw chooses nothing
    if (choice == kInsert)
        return insert_chunk(cursor, path);
    if (choice == kExtract)
        return extract_chunk(cursor, chunk_count, path);
    return true;
}

// The end of every run: 0, or 1 with a line on standard error when an output
// the user named, or the dialogue itself, could not be written.
int end_run(bool output_written)
{
    if (!flush_output()) {
        write_error_line(kTextOutputFailed);
        return 1;
    }
    if (!output_written) {
        write_error_line(kTextWriteFailed);
        return 1;
    }
    return 0;
}

}  // namespace

int run_program(int argc, char** argv)
{
    PathBuffer path;
    path.text[0] = '\0';
    if (argc >= 2) {
        if (!copy_argument(path, argv[1])) {
            // Ends like a file that cannot be read, the path shown as given.
            write_line(visible_text(argv[1]).c_str());
            write_line("");
            return end_run(true);
        }
    }
    else {
        write_line(kTextSelectPng);
        if (!choose_open_file(path, png_filter, kTextSelectPng))
            return end_run(true);
    }
    // A name's control characters would reach the terminal as escape sequences.
    write_line(visible_text(path.text).c_str());
    write_line("");

    ByteBuffer image = {nullptr, 0};
    std::uint32_t size = 0;
    bool output_written = true;
    if (load_file(path.text, UINT32_MAX, 0, 0, image, size))
        output_written = run_on_image(image, path);
    release_block(image.data);
    return end_run(output_written);
}
