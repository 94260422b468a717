/*
 * Opens FILE and DATA with the limits each needs, and reports open and search failures against the
 * input's name. While a PNG input streams, it follows the chunk headers so that a copy stops at
 * the first header that cannot belong to a chunk.
 */
#include "cli/input_files.h"

#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>

bool is_standard_stream(const char* name)
{
    return std::strcmp(name, "-") == 0;
}

bool watch_chunks(void* state, const std::uint8_t* piece, std::size_t count, std::uint64_t& stop)
{
    ChunkWatch& watch = *static_cast<ChunkWatch*>(state);
    std::size_t at = 0;
    while (at < count) {
        // Data and CRCs pass as they are; `seen + at` never passes `next`
        // while a header is being gathered.
        const std::uint64_t offset = watch.seen + at;
        // The bytes before the next header are skipped in one step, as far as this piece reaches.
        if (offset < watch.next) {
            const std::uint64_t skipped = watch.next - offset;
            at += skipped < count - at ? static_cast<std::size_t>(skipped) : count - at;
            continue;
        }
        // A header that is split across pieces is gathered byte by byte; header_have counts how
        // much of it has arrived.
        watch.header[watch.header_have++] = piece[at++];
        if (watch.header_have < kDataOffset)
            continue;
        const std::uint32_t length = load_be32(watch.header);
        if (length > kMaxChunkLength || !has_letter_bytes(watch.header + kTypeOffset)) {
            // stop is where the bad header starts, so the copy keeps every whole chunk before it.
            stop = watch.next;
            watch.seen += at;
            return false;
        }
        // For example, with next at 8 and a length of 13, the following header starts at 8 + 13 +
        // kChunkOverhead.
        watch.next += std::uint64_t{length} + kChunkOverhead;
        watch.header_have = 0;
    }
    watch.seen += count;
    return true;
}

InputLimits png_limits(ChunkWatch& watch)
{
    // There is no size limit, and the stream must open with the PNG signature.
    InputLimits limits = {UINT64_MAX, kPngSignature, kSignatureSize};
    limits.watch = watch_chunks;
    limits.watch_state = &watch;
    return limits;
}

bool open_reported(InputStream& input, const char* path, InputKind kind)
{
    ChunkWatch watch;
    // DATA needs no signature and may be no longer than a chunk's data.
    const InputLimits limits = kind == InputKind::png ? png_limits(watch) : InputLimits{kMaxChunkLength, nullptr, 0};
    StreamError error = {StreamFailure::none, 0};
    // A null path makes open_input read standard input.
    if (open_input(input, is_standard_stream(path) ? nullptr : path, limits, error))
        return true;
    report_failure(input_name(path).c_str(), failure_text(error));
    return false;
}

const char* find_failure_text(FindResult result)
{
    return result == FindResult::not_png ? N_("not a PNG file") : N_("could not be read");
}

void report_find(const char* path, FindResult result, const char* chunk_text)
{
    if (result == FindResult::no_such_chunk)
        report_failure(input_name(path).c_str(), with_detail(_("no such chunk"), chunk_text));
    else
        report_failure(input_name(path).c_str(), _(find_failure_text(result)));
}

bool open_chunk_reported(const char* path, const ChunkChoice& choice, InputStream& input,
                         WalkChunk& chunk)
{
    if (!open_reported(input, path, InputKind::png))
        return false;
    InputReader reader = make_reader(input, kHeaderReadSize);
    const FindResult found = find_chosen_chunk(reader_source(reader), choice, chunk);
    if (found == FindResult::found)
        return true;
    report_find(path, found, choice.text);
    close_input(input);
    return false;
}
