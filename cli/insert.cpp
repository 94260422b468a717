#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/texts.h"
#include "png/chunk_cursor.h"
#include "png/crc32.h"

#include <cstring>

namespace {

// The new chunk between the image's two parts: its header, DATA read once
// with its CRC computed on the way, and the CRC.
bool write_new_chunk(Output& out, const std::uint8_t type[4], InputStream& data)
{
    std::uint8_t header[kDataOffset];
    store_be32(header, static_cast<std::uint32_t>(data.size));
    std::memcpy(header + kTypeOffset, type, kTypeSize);
    std::uint32_t crc = crc32_update(0, type, kTypeSize);
    BlockReader reader = make_reader(data, stream_buffer(), kStreamBufferSize);
    if (!write_output(out.stream, header, sizeof header) ||
        !crc_of_range(reader, 0, data.size, crc, write_piece, &out))
        return false;
    std::uint8_t crc_field[4];
    store_be32(crc_field, crc);
    return write_output(out.stream, crc_field, sizeof crc_field);
}

int insert_with(const Arguments& args, InputStream& image, InputStream& data)
{
    const char* file = args.files[0];
    if (!open_reported(image, file) || !open_reported(data, args.data))
        return kExitFailed;
    if (data.size > kMaxChunkLength) {
        report_failure(input_name(args.data), kCliDataTooLarge);
        return kExitFailed;
    }
    std::uint64_t point = 0;
    const FindResult found = find_insertion_point(image, point);
    if (found != FindResult::found) {
        report_find(file, found, "");
        return kExitFailed;
    }
    Output out;
    InputStream* inputs[] = {&image, &data};
    bool done = open_output(out, args.output, inputs, 2);
    if (done)
        done = finish_output(out, copy_to_output(image, 0, point, out.stream) &&
                                      write_new_chunk(out, args.type, data) &&
                                      copy_to_output(image, point, image.size - point, out.stream));
    close_output(out);
    return done ? kExitDone : kExitFailed;
}

}  // namespace

int run_insert(const Arguments& args)
{
    InputStream image = closed_input();
    InputStream data = closed_input();
    const int status = insert_with(args, image, data);
    close_input(data);
    close_input(image);
    return status;
}
