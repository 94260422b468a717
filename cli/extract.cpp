#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "png/chunk_cursor.h"

int run_extract(const Arguments& args)
{
    const char* file = args.files[0];
    InputStream input = closed_input();
    if (!open_reported(input, file))
        return kExitFailed;
    StreamChunk chunk;
    const FindResult found = find_chunk(input, args.chunk, chunk);
    if (found != FindResult::found) {
        report_find(file, found, args.chunk_text);
        close_input(input);
        return kExitFailed;
    }
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, args.output == nullptr ? "-" : args.output, inputs, 1);
    if (done)
        done = finish_output(out, copy_to_output(input, chunk.offset + kDataOffset, chunk.length,
                                                 out.stream));
    close_output(out);
    close_input(input);
    return done ? kExitDone : kExitFailed;
}
