#include "cli/input_files.h"

#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "png/chunk_format.h"

#include <cstring>

bool is_standard_stream(const char* name)
{
    return std::strcmp(name, "-") == 0;
}

bool open_reported(InputStream& input, const char* path, InputKind kind)
{
    const InputLimits limits = kind == InputKind::png
                                   ? InputLimits{UINT64_MAX, kPngSignature, kSignatureSize}
                                   : InputLimits{kMaxChunkLength, nullptr, 0};
    StreamError error = {StreamFailure::none, 0};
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
