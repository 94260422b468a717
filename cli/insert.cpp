// insert: DATA as a new chunk of TYPE, where pngchunk puts one: before the first IEND.
#include "cli/chunk_choice.h"
#include "cli/command_table.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report.h"
#include "platform/standard_streams.h"
#include "cli/edit_guards.h"
#include "png/chunk_builder.h"
#include "png/chunk_format.h"
#include "png/chunk_layout.h"
#include "png/chunk_rules.h"
#include "png/image_header.h"
#include "png/placement.h"

#include <cstring>

namespace {

int run_insert(const Invocation& invocation);

}  // namespace

extern const Command kInsertCommand = {
    "insert",
    run_insert,
    kOptionOutput | kOptionInPlace | kOptionAt | kOptionForce,
    2,
    3,
    N_("insert FILE TYPE [DATA] (-o OUT | -i) [--at auto|end|idat|N] [--force]"),
    N_("DATA as a new chunk of TYPE, where the standard places it"),
    N_("Makes the whole of DATA (standard input when it is left out or '-') the data\n"
       "of a new chunk of TYPE. --at auto (the default) places a known type where the\n"
       "standard allows it: just before PLTE (or the first IDAT) for the types that\n"
       "must precede PLTE, just before the first IDAT for those that must precede\n"
       "IDAT and for text chunks, and any other type just before IEND. --at end is\n"
       "just before IEND (where the walk stopped when there is none), --at idat just\n"
       "before the first IDAT, --at N just before chunk N. Nothing goes before IHDR\n"
       "or after IEND. Refused without --force: a TYPE other than four ASCII letters\n"
       "with the first lowercase and the third uppercase, a place that splits the\n"
       "IDAT chunks or breaks the order of the known types, a second chunk of a type\n"
       "that may appear once, DATA of the wrong length for its type, and any change\n"
       "to a file with content credentials (caBX). DATA may have up to 2147483647\n"
       "bytes."),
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

// Where --at asks for the new chunk.
struct AtRequest {
    Where where;
    std::uint64_t number;
};

bool parse_at(const char* text, AtRequest& at)
{
    at = AtRequest{Where::automatic, 0};
    if (text == nullptr || std::strcmp(text, "auto") == 0)
        return true;
    if (std::strcmp(text, "end") == 0) {
        at.where = Where::end;
        return true;
    }
    if (std::strcmp(text, "idat") == 0) {
        at.where = Where::idat;
        return true;
    }
    ChunkChoice choice;
    if (!parse_chunk_choice(text, choice) || !choice.by_number)
        return false;
    at = AtRequest{Where::before_chunk, choice.number};
    return true;
}

// Where a known type must stand, as a message says it.
const char* order_rule(const std::uint8_t type[4])
{
    const KnownChunk* known = find_known_chunk(type);
    switch (known != nullptr ? known->place : ChunkPlace::anywhere) {
    case ChunkPlace::first:
        return N_("it must be the first chunk");
    case ChunkPlace::last:
        return N_("it must be the last chunk");
    case ChunkPlace::image_data:
        return N_("the IDAT chunks must follow one another");
    case ChunkPlace::before_plte:
        return N_("it must stand before PLTE and IDAT");
    case ChunkPlace::after_plte:
        return N_("it must stand after PLTE and before IDAT");
    case ChunkPlace::before_idat:
        return N_("it must stand before IDAT");
    case ChunkPlace::after_idat:
        return N_("it must stand after the IDAT chunks");
    case ChunkPlace::frame_control:
        return N_("only one fcTL may stand before IDAT");
    case ChunkPlace::anywhere:
        break;
    }
    return N_("it must stand between IHDR and IEND");
}

// Reports why the new chunk has no place, or a place --force must allow;
// returns the exit status.
int report_place(const char* file, const char* type_text, const std::uint8_t type[4],
                 PlaceVerdict verdict, const char* at_text)
{
    const char* command = "insert";
    switch (verdict) {
    case PlaceVerdict::before_ihdr:
        return report_usage(with_detail(_("nothing goes before IHDR"), at_text), command);
    case PlaceVerdict::after_iend:
        return report_usage(with_detail(_("nothing goes after IEND"), at_text), command);
    case PlaceVerdict::no_such_chunk:
        report_find(file, FindResult::no_such_chunk, at_text);
        return kExitFailed;
    case PlaceVerdict::no_idat:
        report_failure(input_name(file).c_str(), _("has no IDAT chunk to insert before"));
        return kExitFailed;
    case PlaceVerdict::second_copy:
        return report_usage(fill_in(_("the file has a %s chunk already, and it may appear once "
                                      "(--force adds another)"),
                                    {type_text}),
                            command);
    case PlaceVerdict::wrong_length:
        return report_usage(fill_in(_("DATA is not the length a %s chunk has in this image "
                                      "(--force writes it anyway)"),
                                    {type_text}),
                            command);
    case PlaceVerdict::splits_idat:
        return report_usage(_("that place splits the IDAT chunks (--force puts it there anyway)"),
                            command);
    case PlaceVerdict::breaks_order:
        return report_usage(fill_in(_("a %s chunk may not stand there: %s (--force puts it there "
                                      "anyway)"),
                                    {type_text, _(order_rule(type))}),
                            command);
    case PlaceVerdict::fits:
        break;
    }
    return kExitDone;
}

// The walk that finds the new chunk's place, with the file's IHDR.
bool lay_out(InputStream& image, const std::uint8_t type[4], std::uint64_t wanted,
             ChunkLayout& layout, ImageHeader& header, bool& has_header, FindResult& result)
{
    InputReader reader = make_reader(image, kHeaderReadSize);
    ChunkWalk walk;
    const WalkStart start = start_walk(walk, reader_source(reader));
    if (start != WalkStart::png) {
        result = start == WalkStart::not_png ? FindResult::not_png : FindResult::read_failed;
        return false;
    }
    std::memcpy(layout.counted_type, type, kTypeSize);
    layout.wanted = wanted;
    WalkChunk chunk;
    has_header = false;
    while (next_walk_chunk(walk, chunk)) {
        note_chunk(layout, chunk);
        if (chunk.index == layout.ihdr && chunk.length == kImageHeaderLength) {
            const std::uint8_t* data = bytes_at(reader, chunk.offset + kDataOffset, kImageHeaderLength);
            has_header = data != nullptr;
            if (has_header)
                header = read_image_header(data);
        }
    }
    layout.stop = walk.next;
    result = walk.failed ? FindResult::read_failed : FindResult::found;
    return !walk.failed;
}

int insert_with(const Invocation& invocation, const std::uint8_t type[4], const char* type_text,
                const char* data_path, const char* out_path, InputStream& image, InputStream& data)
{
    const char* file = invocation.operands[0];
    AtRequest at;
    parse_at(invocation.options.at, at);
    if (!open_reported(image, file, InputKind::png) || !open_reported(data, data_path, InputKind::data))
        return kExitFailed;
    ChunkLayout layout;
    ImageHeader header = {};
    bool has_header = false;
    FindResult found = FindResult::found;
    if (!lay_out(image, type, at.number, layout, header, has_header, found)) {
        report_find(file, found, "");
        return kExitFailed;
    }
    const bool force = invocation.options.has(kOptionForce);
    Placement place = {0, false, 0};
    const PlaceVerdict verdict = place_new_chunk(layout, type, static_cast<std::uint32_t>(data.size), at.where,
                                                 at.number, has_header ? &header : nullptr, place);
    if (verdict != PlaceVerdict::fits && !(force && force_lifts(verdict)))
        return report_place(file, type_text, type, verdict,
                            invocation.options.at != nullptr ? invocation.options.at : "auto");
    if (!credentials_allow_edit(file, layout.has_credentials, false, force))
        return kExitUsage;

    const std::uint64_t point = place.offset;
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
    AtRequest at;
    if (!parse_at(invocation.options.at, at))
        return report_usage(with_detail(_("--at takes auto, end, idat or a chunk number"),
                                        invocation.options.at),
                            "insert");

    InputStream image = closed_input();
    InputStream data = closed_input();
    const int status = insert_with(invocation, type, type_text, data_path, out_path, image, data);
    close_input(data);
    close_input(image);
    return status;
}

}  // namespace
