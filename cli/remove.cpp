// remove: FILE without one of its chunks.
#include "cli/chunk_choice.h"
#include "cli/command_table.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report.h"
#include "png/chunk_cursor.h"
#include "png/chunk_rules.h"
#include "png/chunk_type_text.h"

namespace {

int run_remove(const Invocation& invocation);

}  // namespace

extern const Command kRemoveCommand = {
    "remove",
    run_remove,
    kOptionOutput | kOptionInPlace | kOptionForce,
    2,
    2,
    N_("remove FILE CHUNK (-o OUT | -i) [--force]"),
    N_("FILE without a chunk"),
    N_("Writes FILE without CHUNK; everything else, bytes after IEND included, stays\n"
       "byte for byte. A critical chunk (bit 5 of its first type byte clear, such as\n"
       "an uppercase first letter) is removed only with --force."),
};

namespace {

int run_remove(const Invocation& invocation)
{
    const char* file = invocation.operands[0];
    ChunkChoice choice;
    if (!parse_chunk_choice(invocation.operands[1], choice))
        return report_usage(with_detail(_("CHUNK is a number (decimal digits) or a four-byte type"),
                                        invocation.operands[1]),
                            "remove");
    const char* out_path = edit_target(invocation, file);
    if (out_path == nullptr)
        return kExitUsage;
    InputStream input = closed_input();
    WalkChunk chunk;
    if (!open_chunk_reported(file, choice, input, chunk))
        return kExitFailed;
    if (is_critical(chunk.type) && !invocation.options.has(kOptionForce)) {
        char type_text[kTypeSize + 1];
        make_printable_type_text(chunk.type, type_text);
        close_input(input);
        return report_usage(with_detail(_("removing a critical chunk needs --force"), type_text),
                            "remove");
    }
    const std::uint64_t after = chunk.offset + chunk.length + kChunkOverhead;
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, out_path, inputs, 1);
    if (done)
        done = finish_output(out, copy_to_output(input, 0, chunk.offset, out.stream) &&
                                      copy_to_output(input, after, input.size - after, out.stream));
    close_output(out);
    close_input(input);
    return done ? kExitDone : kExitFailed;
}

}  // namespace
