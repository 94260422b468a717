// remove: FILE without some of its chunks, named by number or type, in one
// pass, as png/edit/remove_plan.h decides.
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
#include "png/edit/remove_plan.h"

#include <cstring>
#include <vector>

namespace {

// Declared ahead so that kRemoveCommand can point to it. It is defined further down, in the same
// unnamed namespace.
int run_remove(const Invocation& invocation);

}  // namespace

// The options flagged here are those the usage line lists: -o or -i, --all, -p and --force.
extern const Command kRemoveCommand = {
    "remove",
    run_remove,
    kOptionOutput | kOptionInPlace | kOptionAll | kOptionPreserveTime | kOptionForce,
    2,
    SIZE_MAX,
    N_("remove FILE CHUNK... (-o OUT | -i) [--all] [-p] [--force]"),
    N_("FILE without some of its chunks"),
    N_("Writes FILE without the chunks named, all found in FILE as it is, so numbers\n"
       "do not shift; everything else, bytes after IEND included, stays byte for\n"
       "byte. A type stands for the first chunk of that type, or with --all for\n"
       "every one. Refused without --force: a critical chunk (bit 5 of its first\n"
       "type byte clear), a chunk of an animation (acTL, fcTL, fdAT), and any change\n"
       "to a file with content credentials (caBX) that keeps them."),
};

namespace {

int remove_from(const Invocation& invocation, const char* file, const char* out_path, InputStream& input)
{
    std::vector<ChunkName> names;
    RefusalWords words = {"remove", nullptr, nullptr, {}};
    // Every CHUNK operand is parsed before FILE is opened, so a bad operand is a usage error even
    // when FILE is missing. words.operands grows in step with names, so a refusal's operand index
    // shows that CHUNK as the user typed it.
    for (std::size_t i = 1; i < invocation.operands.size(); ++i) {
        ChunkChoice choice;
        if (!parse_chunk_choice(invocation.operands[i], choice))
            return report_usage(with_detail(_("CHUNK is a number (decimal digits) or a four-byte type"),
                                            invocation.operands[i]),
                                "remove");
        ChunkName name = {choice.by_number, choice.number, {}};
        std::memcpy(name.type, choice.type, 4);
        names.push_back(name);
        words.operands.push_back(invocation.operands[i]);
    }
    // A FILE that cannot be opened, or is not a PNG file, ends the run with kExitFailed.
    if (!open_reported(input, file, InputKind::png))
        return kExitFailed;
    InputReader reader = make_reader(input, kHeaderReadSize);
    EditPlan plan;
    // The plan is built from FILE as it is, using the numbers and types in names. With --all, a
    // type covers every chunk of that type.
    const PlanResult result = plan_remove(reader_source(reader), names, invocation.options.has(kOptionAll), plan);
    if (result != PlanResult::planned)
        return report_plan_failure(file, result);
    // Refusals are reported before any output is opened, so a run that ends here leaves OUT as it
    // was.
    const int refused = report_refusal(file, plan, invocation.options.has(kOptionForce), words);
    if (refused != kExitDone)
        return refused;

    Output out;
    InputStream* inputs[] = {&input};
    // With -p the input is passed on so that OUT takes its times. OUT may be FILE itself when -i
    // is given.
    bool done = open_output(out, out_path, inputs, 1,
                            invocation.options.has(kOptionPreserveTime) ? &input : nullptr);
    if (done)
        done = finish_output(out, write_edit(out.stream, input, plan, nullptr));
    close_output(out);
    return done ? kExitDone : kExitFailed;
}

int run_remove(const Invocation& invocation)
{
    const char* file = invocation.operands[0];
    // A null target ends the run with the usage status.
    const char* out_path = edit_target(invocation, file);
    if (out_path == nullptr)
        return kExitUsage;
    // input starts closed, so close_input runs on every path, whether or not remove_from got as
    // far as opening it.
    InputStream input = closed_input();
    const int status = remove_from(invocation, file, out_path, input);
    close_input(input);
    return status;
}

}  // namespace
