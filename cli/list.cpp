// list: the chunks of each FILE, as a table or as JSON Lines.
#include "cli/command_table.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/json.h"
#include "cli/listing_frame.h"
#include "cli/meaning_json.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/shown_text.h"
#include "cli/standard_output.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"
#include "png/chunk_format.h"
#include "png/chunk_meaning.h"
#include "png/chunk_type_text.h"
#include "png/crc32.h"

#include <cstring>

namespace {

int run_list(const Invocation& invocation);

}  // namespace

extern const Command kListCommand = {
    "list",
    run_list,
    kOptionJson | kOptionVerbose,
    1,
    SIZE_MAX,
    N_("list [-v] [--json] FILE..."),
    N_("the chunks of each FILE, with their CRCs checked"),
    N_("Lists the chunks of each FILE in file order: number, offset, type, length,\n"
       "the stored CRC and whether it is right (OK or NG). Where the walk stopped\n"
       "before the end of the file, a last line says where, and how many bytes no\n"
       "chunk covers. A wrong CRC or such bytes are not failures: 'check' judges\n"
       "them. -v adds a last column with what each known chunk says, where its data\n"
       "keeps the rules of its type and its CRC is right: '300 x 300 dpi' for pHYs,\n"
       "IHDR's fields, the gamma, the time, a text chunk's keyword. With --json,\n"
       "each FILE is one line: {\"file\", \"size\", \"chunks\": [{\"index\", \"offset\",\n"
       "\"type\", \"length\", \"crc\", \"crc_ok\", \"value\"}], \"end\"}, or \"error\" in\n"
       "place of \"end\" for a file that could not be read whole; \"value\", an object\n"
       "whose members follow the type, only for the chunks -v describes."),
};

namespace {

// A chunk's line is composed in place: a listing can have millions of them.
void append_chunk_line(OutBuffer& out, const WalkChunk& chunk, std::uint32_t stored_crc, bool crc_ok,
                       bool terminal, const ChunkMeaning* meaning)
{
    // Number, offset, type, length, CRC, verdict and a line end fit in this.
    constexpr std::size_t kLongestLine = 3 * 20 + kTypeSize + 8 + 16;
    char* const start = reserve(out, kLongestLine);
    char* p = put_number(start, chunk.index, 6);
    *p++ = ' ';
    p = put_number(p, chunk.offset, 12);
    *p++ = ' ';
    char type_text[kTypeSize + 1];
    if (terminal)
        make_printable_type_text(chunk.type, type_text);
    else
        make_type_text(chunk.type, type_text);
    std::memcpy(p, "     ", kTypeSize + 1);  // blank-padded to four columns, then a blank
    for (std::size_t i = 0; type_text[i] != '\0'; ++i)
        p[i] = type_text[i];
    p += kTypeSize + 1;
    p = put_number(p, chunk.length, 10);
    *p++ = ' ';
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i)
        p[7 - i] = kHex[(stored_crc >> (4 * i)) & 0xFu];
    p += 8;
    std::memcpy(p, crc_ok ? " OK" : " NG", 3);  // data: the same in every language
    p += 3;
    if (meaning != nullptr && meaning->kind != MeaningKind::none) {
        *p++ = ' ';
        *p++ = ' ';
        out.used += static_cast<std::size_t>(p - start);
        // A keyword is the file's text: shown as the console takes it, never raw.
        ShownText shown = start_shown_text(out, terminal, "");
        show_text(shown, meaning_text(*meaning));
        append_line_end(out);
        return;
    }
    for (const char* end = line_end(); *end != '\0'; ++end)
        *p++ = *end;
    out.used += static_cast<std::size_t>(p - start);
}

void append_json_chunk(OutBuffer& out, const WalkChunk& chunk, std::uint32_t stored_crc, bool crc_ok,
                       const ChunkMeaning& meaning)
{
    append(out, chunk.index == 0 ? "{\"index\":" : ",{\"index\":");
    append_number(out, chunk.index);
    append(out, ",\"offset\":");
    append_number(out, chunk.offset);
    append(out, ",\"type\":");
    append_json_type(out, chunk.type);
    append(out, ",\"length\":");
    append_number(out, chunk.length);
    append(out, ",\"crc\":");
    append_number(out, stored_crc);
    append(out, crc_ok ? ",\"crc_ok\":true" : ",\"crc_ok\":false");
    append_json_meaning(out, meaning);
    append(out, "}");
}

// Lists one file; false when it could not be read or is not a PNG file.
bool list_file(ListingStyle& style, bool verbose, const char* path)
{
    OutBuffer& out = style.out;
    ListedInput file = {closed_input(), {}, {}};
    if (!begin_listed_file(style, path, true, file))
        return false;
    if (style.json) {
        append(out, ",\"chunks\":[");
    } else {
        append(out, _(" chunk       offset type     length CRC      check"));
        if (verbose)
            append(out, std::string("  ") + _("value"));
        append_line_end(out);
    }
    ChunkWalk& walk = file.walk;
    WalkChunk chunk;
    MeaningContext context;
    const bool described = verbose || style.json;
    while (!out.failed && next_walk_chunk(walk, chunk)) {
        const std::uint64_t data = chunk.offset + kDataOffset;
        ChunkMeaning meaning;
        if (described && chunk_has_meaning(chunk.type)) {
            // Read before the CRC's pass over the data: standard input cannot go back.
            const std::size_t held = chunk.length < kMeaningBytes ? static_cast<std::size_t>(chunk.length)
                                                                  : kMeaningBytes;
            const std::uint8_t* bytes = held != 0 ? bytes_at(file.reader, data, held) : nullptr;
            if (held == 0 || bytes != nullptr)
                meaning = read_chunk_meaning(chunk.type, bytes, held, chunk.length, context);
        }
        // Every data byte is read, to check the CRC over the type and data.
        std::uint32_t crc = crc32_update(0, chunk.type, kTypeSize);
        const std::uint8_t* stored = nullptr;
        if (!crc_of_range(file.reader, data, chunk.length, crc) ||
            (stored = bytes_at(file.reader, data + chunk.length, 4)) == nullptr) {
            // The file changed or failed while it was read.
            fail_listed_file(style, path, file);
            return false;
        }
        const std::uint32_t stored_crc = load_be32(stored);
        if (crc != stored_crc)
            meaning = ChunkMeaning{};  // damaged data says nothing for certain
        if (style.json)
            append_json_chunk(out, chunk, stored_crc, crc == stored_crc, meaning);
        else
            append_chunk_line(out, chunk, stored_crc, crc == stored_crc, style.terminal,
                              verbose ? &meaning : nullptr);
    }
    if (walk.failed) {
        fail_listed_file(style, path, file);
        return false;
    }
    const bool cut = file.input.cut;
    close_input(file.input);
    if (style.json) {
        append(out, "],\"end\":");
        append_number(out, walk.next);
        append(out, "}\n");  // JSON Lines end in LF everywhere
    } else if (cut) {
        append(out, fill_in(_("stopped at offset %s: what follows is not a chunk"), {std::to_string(walk.next)}));
        append_line_end(out);
    } else if (walk.next < walk.source.size) {
        append(out, fill_in(_("stopped at offset %s: %s bytes are in no chunk"),
                            {std::to_string(walk.next), std::to_string(walk.source.size - walk.next)}));
        append_line_end(out);
    }
    return true;
}

int run_list(const Invocation& invocation)
{
    int standard_inputs = 0;
    for (const char* path : invocation.operands)
        standard_inputs += is_standard_stream(path) ? 1 : 0;
    if (standard_inputs > 1)
        return report_usage(_("standard input (-) can be read only once"), "list");

    ListingStyle run = {standard_output(), invocation.options.has(kOptionJson),
                        invocation.operands.size() > 1, standard_output_is_terminal(), false};
    int status = kExitDone;
    for (const char* path : invocation.operands) {
        if (run.out.failed)
            break;  // nothing more can be shown; the end of the run says why
        if (!list_file(run, invocation.options.has(kOptionVerbose), path))
            status = kExitFailed;
        // Each file's lines are out before the next file's errors.
        flush(run.out);
    }
    return status;
}

}  // namespace
