// insert: DATA as a new chunk of TYPE, where the standard places it (before
// IEND for a type it does not know), as png/edit/insert_plan.h decides.
#include "cli/chunk_choice.h"
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_refusals.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "platform/standard_streams.h"
#include "png/edit/insert_plan.h"

#include <cstring>

namespace {

// It is declared ahead so that kInsertCommand below can name it before its body.
int run_insert(const Invocation& invocation);

}  // namespace

// The operand bounds 2 and 3 let DATA be left out. The mask lists the only options insert accepts.
extern const Command kInsertCommand = {
    "insert",
    run_insert,
    kOptionOutput | kOptionInPlace | kOptionAt | kOptionPreserveTime | kOptionForce,
    2,
    3,
    N_("insert FILE TYPE [DATA] (-o OUT | -i) [--at auto|end|idat|N] [-p] [--force]"),
    N_("DATA as a new chunk of TYPE, where the standard places it"),
    N_("Makes the whole of DATA (standard input when it is left out or '-') the data\n"
       "of a new chunk of TYPE. --at auto (the default) places a known type where the\n"
       "standard allows it: just before PLTE (or the first IDAT) for the types that\n"
       "must precede PLTE, just before the first IDAT for those that must precede\n"
       "IDAT and for text chunks, and any other type just before IEND. --at end is\n"
       "just before IEND (where the walk stopped when there is none), --at idat just\n"
       "before the first IDAT, --at N just before chunk N. Nothing goes before IHDR\n"
       "or after IEND. Refused without --force: a TYPE other than four ASCII letters\n"
       "with the first lowercase and the third uppercase, a place that splits the\n"
       "IDAT chunks or breaks the order of the known types, a second chunk of a type\n"
       "that may appear once, DATA that check would find wrong for its type (its\n"
       "length, its fields, an animation it breaks), and any change to a file with\n"
       "content credentials (caBX). DATA may have up to 2147483647 bytes."),
};

namespace {

// The request is reset first, so every return leaves `where` and `number` consistent. An absent
// --at counts as auto. A chunk choice that is not a number is refused.
bool parse_at(const char* text, InsertRequest& request)
{
    request.where = Where::automatic;
    request.number = 0;
    if (text == nullptr || std::strcmp(text, "auto") == 0)
        return true;
    if (std::strcmp(text, "end") == 0) {
        request.where = Where::end;
        return true;
    }
    if (std::strcmp(text, "idat") == 0) {
        request.where = Where::idat;
        return true;
    }
    ChunkChoice choice;
    if (!parse_chunk_choice(text, choice) || !choice.by_number)
        return false;
    request.where = Where::before_chunk;
    request.number = choice.number;
    return true;
}

// Both streams are opened here but closed by run_insert, so every early return below leaves
// closing to the caller.
int insert_with(const Invocation& invocation, const InsertRequest& request, const char* data_path,
                const char* out_path, InputStream& image, InputStream& data)
{
    const char* file = invocation.operands[0];
    // If the image fails to open, the data stream is never opened. It stays as closed_input made
    // it.
    if (!open_reported(image, file, InputKind::png) || !open_reported(data, data_path, InputKind::data))
        return kExitFailed;
    // The walk reads headers and a few bytes of some chunks: a small buffer wastes
    // little where large chunks are skipped.
    InputReader image_reader = make_reader(image, kHeaderReadSize);
    InputReader data_reader = make_reader(data, kDataReadSize);
    EditPlan plan;
    // The plan reads both inputs through their readers. A failed read of DATA is reported against
    // DATA's name, not FILE's.
    const PlanResult result = plan_insert(reader_source(image_reader), reader_source(data_reader), request, plan);
    if (result == PlanResult::data_read_failed) {
        report_failure(input_name(data_path).c_str(), _("could not be read"));
        return kExitFailed;
    }
    if (result != PlanResult::planned)
        return report_plan_failure(file, result);
    // The refusal message names the command, TYPE and the --at text, with "auto" when --at was not
    // given.
    RefusalWords words = {"insert", invocation.operands[1],
                          invocation.options.at != nullptr ? invocation.options.at : "auto", {}};
    // Any status other than kExitDone ends the edit with that status.
    const int refused = report_refusal(file, plan, invocation.options.has(kOptionForce), words);
    if (refused != kExitDone)
        return refused;

    Output out;
    InputStream* inputs[] = {&image, &data};
    bool done = open_output(out, out_path, inputs, 2,
                            invocation.options.has(kOptionPreserveTime) ? &image : nullptr);
    if (done)
        done = finish_output(out, write_edit(out.stream, image, plan, &data));
    close_output(out);
    return done ? kExitDone : kExitFailed;
}

int run_insert(const Invocation& invocation)
{
    const std::vector<const char*>& operands = invocation.operands;
    const char* file = operands[0];
    const char* type_text = operands[1];
    // This check also makes the 4-byte memcpy below read only TYPE's own bytes.
    if (std::strlen(type_text) != 4)
        return report_usage(with_detail(_("TYPE must be exactly four bytes"), type_text), "insert");
    InsertRequest request;
    std::memcpy(request.type, type_text, 4);
    request.most_inflated = invocation.options.max_size;
    // TYPE's own rules come first, before any file is read.
    EditPlan type_rules;
    if (refuse_new_type(request.type, type_rules)) {
        const int refused = report_refusal(file, type_rules, invocation.options.has(kOptionForce),
                                           RefusalWords{"insert", type_text, nullptr, {}});
        if (refused != kExitDone)
            return refused;
    }
    // Without a DATA operand, DATA is standard input ("-").
    const char* data_path = operands.size() == 3 ? operands[2] : "-";
    // A terminal on standard input is refused rather than waiting for typed data.
    if (operands.size() < 3 && standard_input_is_terminal())
        return report_usage(_("standard input is a terminal; give DATA or a pipe"), "insert");
    // FILE and DATA both being "-" would need standard input read twice.
    if (is_standard_stream(file) && is_standard_stream(data_path))
        return report_usage(_("standard input (-) can be read only once"), "insert");
    const char* out_path = edit_target(invocation, file);
    // A null target ends the run with a usage status, before any file is opened.
    if (out_path == nullptr)
        return kExitUsage;
    if (!parse_at(invocation.options.at, request))
        return report_usage(with_detail(_("--at takes auto, end, idat or a chunk number"),
                                        invocation.options.at),
                            "insert");

    // Both streams start closed, so the two close_input calls below hold whichever of them
    // insert_with opened.
    InputStream image = closed_input();
    InputStream data = closed_input();
    const int status = insert_with(invocation, request, data_path, out_path, image, data);
    close_input(data);
    close_input(image);
    return status;
}

}  // namespace
