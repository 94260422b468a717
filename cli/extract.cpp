// extract: the data field of one chunk, to a file or to standard output.
#include "cli/chunk_choice.h"
#include "cli/command_table.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "platform/standard_streams.h"
#include "png/chunk_format.h"

namespace {

// Declared ahead so that the Command row can point at it, while the function stays in the
// anonymous namespace.
int run_extract(const Invocation& invocation);

}  // namespace

// The row takes exactly two operands, FILE and CHUNK, and only -o. Its extern linkage lets the
// command table list it by name.
extern const Command kExtractCommand = {
    "extract",
    run_extract,
    kOptionOutput,
    2,
    2,
    N_("extract FILE CHUNK [-o OUT]"),
    N_("the data field of a chunk, to OUT or standard output"),
    N_("Writes the data field of CHUNK, nothing else, to OUT, or to standard output\n"
       "when -o is not given. CHUNK is a number from the listing or a four-byte type\n"
       "(the first chunk of that type). Raw data is not written to a terminal: give\n"
       "-o OUT, a pipe, or -o - to insist."),
};

namespace {

int run_extract(const Invocation& invocation)
{
    // Both operands exist because the row asks for at least and at most two.
    const char* file = invocation.operands[0];
    ChunkChoice choice;
    if (!parse_chunk_choice(invocation.operands[1], choice))
        return report_usage(with_detail(_("CHUNK is a number (decimal digits) or a four-byte type"),
                                        invocation.operands[1]),
                            "extract");
    const char* out_path = invocation.options.output;
    // The terminal is checked before FILE is opened, so this refusal costs no read.
    if (out_path == nullptr) {
        // Binary data would garble the screen; -o - still insists.
        if (standard_output_is_terminal())
            return report_usage(_("standard output is a terminal; use -o FILE or a pipe"), "extract");
        out_path = "-";
    }
    InputStream input = closed_input();
    WalkChunk chunk;
    // When this fails, the failure is already reported and the input is left closed.
    if (!open_chunk_reported(file, choice, input, chunk))
        return kExitFailed;
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, out_path, inputs, 1);
    if (done)
        done = finish_output(out, copy_to_output(input, chunk.offset + kDataOffset, chunk.length,
                                                 out.stream));
    close_output(out);
    close_input(input);
    return done ? kExitDone : kExitFailed;
}

}  // namespace
