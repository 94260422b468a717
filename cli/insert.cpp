// insert: DATA as a new chunk of TYPE, where pngchunk puts one: before the first IEND.
#include "cli/command_table.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report.h"
#include "platform/standard_streams.h"
#include "png/chunk_builder.h"
#include "png/chunk_cursor.h"
#include "png/chunk_rules.h"

#include <cstring>

namespace {

int run_insert(const Invocation& invocation);

}  // namespace

extern const Command kInsertCommand = {
    "insert",
    run_insert,
    kOptionOutput | kOptionInPlace | kOptionForce,
    2,
    3,
    N_("insert FILE TYPE [DATA] (-o OUT | -i) [--force]"),
    N_("DATA as a new chunk of TYPE, before the first IEND"),
    N_("Makes the whole of DATA (standard input when it is left out or '-') the data\n"
       "of a new chunk of TYPE, placed just before the first IEND chunk, or where the\n"
       "walk stopped when there is none. TYPE must be four ASCII letters, the first\n"
       "lowercase (ancillary) and the third uppercase (reserved bit clear); --force\n"
       "writes any four bytes. DATA may have up to 2147483647 bytes."),
};

namespace {

// The rule of new types that `type` breaks, or null: decoders keep the image
// only for an ancillary chunk with its reserved bit clear.
const char* broken_type_rule(const std::uint8_t type[4])
{
    if (!has_letter_bytes(type))
        return N_("TYPE must be four ASCII letters (--force writes it as it is)");
    if (is_critical(type))
        return N_("an uppercase first letter makes TYPE critical, and decoders that do not "
                  "know it refuse the image (--force writes it as it is)");
    if (has_reserved_bit(type))
        return N_("a lowercase third letter sets TYPE's reserved bit (--force writes it as it is)");
    return nullptr;
}

// The new chunk between the image's two parts: its header, DATA read once
// with its CRC computed on the way, and the CRC.
bool write_new_chunk(Output& out, const std::uint8_t type[4], InputStream& data)
{
    std::uint8_t header[kDataOffset];
    build_chunk_header(header, static_cast<std::uint32_t>(data.size), type);
    std::uint32_t crc = start_chunk_crc(type);
    InputReader reader = make_reader(data, kDataReadSize);
    if (!write_output(out.stream, header, sizeof header) ||
        !crc_of_range(reader, 0, data.size, crc, write_piece, &out))
        return false;
    std::uint8_t crc_field[4];
    store_be32(crc_field, crc);
    return write_output(out.stream, crc_field, sizeof crc_field);
}

int insert_with(const char* file, const std::uint8_t type[4], const char* data_path,
                const char* out_path, InputStream& image, InputStream& data)
{
    if (!open_reported(image, file, InputKind::png) || !open_reported(data, data_path, InputKind::data))
        return kExitFailed;
    std::uint64_t point = 0;
    InputReader reader = make_reader(image, kHeaderReadSize);
    const FindResult found = find_insertion_point(reader_source(reader), point);
    if (found != FindResult::found) {
        report_find(file, found, "");
        return kExitFailed;
    }
    Output out;
    InputStream* inputs[] = {&image, &data};
    bool done = open_output(out, out_path, inputs, 2);
    if (done)
        done = finish_output(out, copy_to_output(image, 0, point, out.stream) &&
                                      write_new_chunk(out, type, data) &&
                                      copy_to_output(image, point, image.size - point, out.stream));
    close_output(out);
    return done ? kExitDone : kExitFailed;
}

int run_insert(const Invocation& invocation)
{
    const std::vector<const char*>& operands = invocation.operands;
    const char* file = operands[0];
    const char* type_text = operands[1];
    if (std::strlen(type_text) != 4)
        return report_usage(with_detail(_("TYPE must be exactly four bytes"), type_text), "insert");
    std::uint8_t type[4];
    std::memcpy(type, type_text, 4);
    const char* broken = broken_type_rule(type);
    if (broken != nullptr && !invocation.options.has(kOptionForce))
        return report_usage(with_detail(_(broken), type_text), "insert");
    const char* data_path = operands.size() == 3 ? operands[2] : "-";
    if (operands.size() < 3 && standard_input_is_terminal())
        return report_usage(_("standard input is a terminal; give DATA or a pipe"), "insert");
    if (is_standard_stream(file) && is_standard_stream(data_path))
        return report_usage(_("standard input (-) can be read only once"), "insert");
    const char* out_path = edit_target(invocation, file);
    if (out_path == nullptr)
        return kExitUsage;

    InputStream image = closed_input();
    InputStream data = closed_input();
    const int status = insert_with(file, type, data_path, out_path, image, data);
    close_input(data);
    close_input(image);
    return status;
}

}  // namespace
