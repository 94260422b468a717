#include "console/run_driver.h"

#include "console/chunk_listing.h"
#include "console/operations.h"
#include "console/texts.h"
#include "platform/console_io.h"
#include "platform/file_choosers.h"
#include "platform/file_mapping.h"
#include "platform/visible_text.h"
#include "png/chunk_cursor.h"

#include <cstring>

namespace {

enum Operation { kInsert = 1, kExtract = 2 };

// Takes the first argument as the path, whatever it begins with (a lone
// --help or --version is answered before). False when
// it does not fit the buffer: a cut path could name a different file.
bool copy_argument(PathBuffer& path, const char* argument)
{
    const std::size_t length = std::strlen(argument);
    if (length > kPathCapacity - 1)
        return false;
    std::memcpy(path.text, argument, length + 1);
    return true;
}

// The image: at most 4 GiB - 1 bytes, and a stream must start as a PNG file does.
const InputLimits kImageLimits = {UINT32_MAX, kPngSignature, kSignatureSize};

// Everything after loading; the image stays owned by the caller.
bool run_on_image(FileBlock& image, PathBuffer& path)
{
    ChunkCursor cursor = {image.data, image.data, image.size};
    bool is_png = false;
    std::int32_t chunk_count = 0;
    // A file shortened under its mapping ends the run here like one that
    // cannot be read.
    if (!read_guarded([&] {
            is_png = has_png_signature(cursor);
            if (is_png)
                chunk_count = list_chunks(cursor);
        }) ||
        !is_png)
        return true;
    cursor.pos = cursor.base;
    write_line("");

    std::int32_t choice = 0;  // stays 0 when the answer is not a number
    write_prompt(kTextSelectOperation);
    read_number(choice);
    write_line("");
    if (output_failed())
        return true;  // a menu nobody saw chooses nothing
    if (choice == kInsert)
        return insert_chunk(cursor, image, path);
    if (choice == kExtract)
        return extract_chunk(cursor, image, chunk_count, path);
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

// True when the only argument asks for the help or the version, which it
// then writes: both words are taken from file names only when they stand
// alone, and a file so named is still reached as ./--help.
bool answer_option(int argc, char** argv)
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        for (const char* const* line = kTextUsage; *line != nullptr; ++line)
            write_line(*line);
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        write_line("pngchunk " PNGCHUNK_VERSION);
        return true;
    }
    return false;
}

}  // namespace

int run_program(int argc, char** argv)
{
    if (answer_option(argc, argv))
        return end_run(true);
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

    FileBlock image = empty_block();
    bool output_written = true;
    if (load_file_block(path.text, kImageLimits, image))
        output_written = run_on_image(image, path);
    release_file_block(image);
    return end_run(output_written);
}
