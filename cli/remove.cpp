#include "cli/commands.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/texts.h"
#include "png/chunk_cursor.h"
#include "png/chunk_type_text.h"

int run_remove(const Arguments& args)
{
    InputStream input = closed_input();
    StreamChunk chunk;
    if (!open_chunk_reported(args, input, chunk))
        return kExitFailed;
    // An uppercase first letter marks a chunk decoders cannot do without.
    if (chunk.type[0] >= 'A' && chunk.type[0] <= 'Z' && !args.force) {
        char type_text[kTypeSize + 1];
        make_type_text(chunk.type, type_text);
        close_input(input);
        return report_usage(kCliRemoveCritical, type_text);
    }
    const std::uint64_t after = chunk.offset + chunk.length + kChunkOverhead;
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, args.output, inputs, 1);
    if (done)
        done = finish_output(out, copy_to_output(input, 0, chunk.offset, out.stream) &&
                                      copy_to_output(input, after, input.size - after, out.stream));
    close_output(out);
    close_input(input);
    return done ? kExitDone : kExitFailed;
}
