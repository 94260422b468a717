/*
 * Frames each file of a listing so that list and text print it the same way. begin_listed_file
 * starts the JSON object or the heading, opens the input and starts the chunk walk.
 * fail_listed_file ends a file that broke part-way. Both close the JSON object through
 * end_json_with_error and report on standard error after flushing standard output.
 */
#include "cli/listing_frame.h"

#include "cli/input_files.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "platform/visible_text.h"
#include "png/chunk_format.h"

void end_json_with_error(OutBuffer& out, const std::string& english_reason)
{
    append(out, ",\"error\":");
    append_json_string(out, english_reason.data(), english_reason.size());
    append(out, "}\n");  // JSON Lines end in LF everywhere
}

bool begin_listed_file(ListingStyle& style, const char* path, bool with_size, ListedInput& file)
{
    OutBuffer& out = style.out;
    if (style.json) {
        append(out, "{");
        append_json_file_members(out, path);
    }
    StreamError error = {StreamFailure::none, 0};
    ChunkWatch watch;
    if (!open_input(file.input, is_standard_stream(path) ? nullptr : path, png_limits(watch), error)) {
        if (style.json)
            end_json_with_error(out, failure_text(error, Wording::english));
        // Standard output is flushed first, so the file's partial line comes out before its error
        // message.
        flush(out);
        report_failure(input_name(path).c_str(), failure_text(error));
        return false;
    }
    if (style.json && with_size) {
        // A stream cut where its chunks stopped has no size that is known.
        append(out, ",\"size\":");
        // Once the input is cut, "size" is null rather than a number that may be wrong.
        if (file.input.cut)
            append(out, "null");
        else
            append_number(out, file.input.size);
    }
    file.reader = make_reader(file.input, kDataReadSize);
    const FindResult started = find_result_of(start_walk(file.walk, reader_source(file.reader)));
    if (started != FindResult::found) {
        const char* reason = find_failure_text(started);
        if (style.json)
            end_json_with_error(out, reason);
        flush(out);
        report_failure(input_name(path).c_str(), _(reason));
        close_input(file.input);
        return false;
    }
    if (!style.json) {
        // The blank line goes only between listings, never before the first one.
        if (style.listed_any)
            append_line_end(out);
        if (style.several) {
            append(out, style.terminal ? visible_text(path) : std::string(path));
            append(out, ":");
            append_line_end(out);
        }
    }
    style.listed_any = true;
    return true;
}

void fail_listed_file(ListingStyle& style, const char* path, ListedInput& file)
{
    close_input(file.input);
    OutBuffer& out = style.out;
    if (style.json) {
        // This closes the "chunks" array the caller opened, before "error" ends the object.
        append(out, "]");
        end_json_with_error(out, N_("could not be read"));
    }
    flush(out);
    report_failure(input_name(path).c_str(), _("could not be read"));
}
