#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "png/chunk_cursor.h"

int run_extract(const Arguments& args)
{
    InputStream input = closed_input();
    StreamChunk chunk;
    if (!open_chunk_reported(args, input, chunk))
        return kExitFailed;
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
