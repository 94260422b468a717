/*
 * Opens an input and looks for a chunk in it, reporting each failure against the input's name, so
 * that callers only need to check true or false. open_chunk_reported joins the two steps and
 * closes the input when the search fails.
 */
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/texts.h"

bool open_reported(InputStream& input, const char* path)
{
    StreamFailure why = StreamFailure::none;
    // A standard-stream path opens with a null name. `why` carries the reason to the report when
    // the open fails.
    if (open_input(input, is_standard_stream(path) ? nullptr : path, why))
        return true;
    report_failure(input_name(path), failure_text(why));
    return false;
}

void report_find(const char* path, FindResult result, const char* chunk_text)
{
    switch (result) {
    case FindResult::not_png:
        report_failure(input_name(path), kCliNotPng);
        break;
    case FindResult::no_such_chunk:
        report_failure(input_name(path), kCliNoSuchChunk, chunk_text);
        break;
    // Every other result, a failed read included, is reported as a read failure.
    default:
        report_failure(input_name(path), kCliReadFailed);
        break;
    }
}

bool open_chunk_reported(const Arguments& args, InputStream& input, StreamChunk& chunk)
{
    const char* file = args.files[0];
    if (!open_reported(input, file))
        return false;
    const FindResult found = find_chunk(input, args.chunk, chunk);
    if (found == FindResult::found)
        return true;
    report_find(file, found, args.chunk_text);
    // Only a failed search closes the input here. On success the caller owns the open input.
    close_input(input);
    return false;
}
