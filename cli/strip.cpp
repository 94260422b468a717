// strip: what a file holds besides its image, removed by policy, without
// touching the image data, as png/edit/strip_plan.h decides; many files at once.
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_refusals.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/output_file.h"
#include "cli/parallel.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/console_io.h"
#include "platform/visible_text.h"
#include "png/chunk_format.h"
#include "png/edit/strip_plan.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int run_strip(const Invocation& invocation);

}  // namespace

extern const Command kStripCommand = {
    "strip",
    run_strip,
    kOptionKeep | kOptionOnly | kOptionDryRun | kOptionQuiet | kOptionOutput | kOptionInPlace |
        kOptionRecursive | kOptionJobs | kOptionPreserveTime | kOptionForce,
    1,
    SIZE_MAX,
    N_("strip [--keep TYPES | --only TYPES] [-n] [-q] (-o OUT | -i) [-r] [-j N] [-p] [--force] FILE..."),
    N_("what a file holds besides its image: text, Exif, private chunks"),
    N_("Removes from each FILE every ancillary chunk except those that change how\n"
       "the image looks or plays: tRNS, gAMA, cHRM, sRGB, iCCP, sBIT, cICP, mDCV,\n"
       "cLLI, pHYs, sCAL, bKGD, sTER, acTL, fcTL and fdAT. So text, tIME, eXIf,\n"
       "caBX, hIST, sPLT, oFFs, pCAL and every unknown or private ancillary chunk\n"
       "go, and so do the bytes after IEND. Critical chunks are never removed, and\n"
       "the image data is not touched. --keep TYPES (comma-separated) keeps more;\n"
       "--only TYPES removes those types and nothing else. One line per changed\n"
       "file, 'FILE: removed N chunks, B bytes', unless -q; -n says what would be\n"
       "removed and changes nothing. A file with nothing to remove is not\n"
       "rewritten by -i. Refused without --force: removing acTL, fcTL or fdAT\n"
       "(only --only can name them), and any change to a file with content\n"
       "credentials (caBX) that keeps them. With -r, a FILE that is a folder stands\n"
       "for every .png file under it; files are stripped N at a time (-j) and\n"
       "reported in the order given. Status: 2 if a file was refused for a reason\n"
       "--force lifts, else 1 if one failed, else 0."),
};

namespace {

// Splits "tEXt,zTXt" into types; false, with the word, when one is not four bytes.
bool parse_types(const char* text, std::vector<std::uint32_t>& types, std::string& bad)
{
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c != ',' && *c != '\0') {
            word += *c;
            continue;
        }
        if (word.size() != kTypeSize) {
            bad = word;
            return false;
        }
        types.push_back(type_number(reinterpret_cast<const std::uint8_t*>(word.data())));
        word.clear();
        if (*c == '\0')
            return true;
    }
}

struct Run {
    StripPolicy policy;
    bool force = false;
    bool dry_run = false;
    bool quiet = false;
    bool preserve_time = false;     // -p
    const char* output = nullptr;   // -o OUT, or null for -i
};

enum class Outcome { done, failed, refused };

// The line for a changed file, "FILE: removed N chunks, B bytes", the name's
// control characters shown as '?' wherever it goes.
std::string change_line(const Run& run, const char* file, const EditPlan& plan)
{
    const std::string shown = visible_text(file);
    const std::string chunks = std::to_string(plan.removed_chunks);
    const std::string bytes = std::to_string(plan.removed_bytes);
    const char* text = run.dry_run ? P_("%s: would remove %s chunk, %s bytes", "%s: would remove %s chunks, %s bytes",
                                        plan.removed_chunks)
                                   : P_("%s: removed %s chunk, %s bytes", "%s: removed %s chunks, %s bytes",
                                        plan.removed_chunks);
    return fill_in(text, {shown, chunks, bytes}) + line_end();
}

Outcome strip_file(const Run& run, const char* file, std::string& text)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return Outcome::failed;
    InputReader reader = make_reader(input, kHeaderReadSize);
    EditPlan plan;
    const PlanResult result = plan_strip(reader_source(reader), run.policy, plan);
    Outcome outcome = Outcome::done;
    if (result != PlanResult::planned) {
        report_plan_failure(file, result);
        outcome = Outcome::failed;
    } else if (report_refusal(file, plan, run.force, RefusalWords{"strip", nullptr, nullptr, {}}) != kExitDone) {
        outcome = Outcome::refused;
    } else if (run.dry_run || (!plan.changes && run.output == nullptr)) {
        // Nothing is written: a dry run, or nothing to remove in place.
    } else {
        Output out;
        InputStream* inputs[] = {&input};
        const char* out_path = run.output != nullptr ? run.output : file;
        bool done = open_output(out, out_path, inputs, 1, run.preserve_time ? &input : nullptr);
        if (done)
            done = finish_output(out, write_edit(out.stream, input, plan, nullptr));
        close_output(out);
        if (!done)
            outcome = Outcome::failed;
    }
    close_input(input);
    if (outcome == Outcome::done && plan.changes && !run.quiet)
        text = change_line(run, file, plan);
    return outcome;
}

// Reads --keep and --only; returns 0, or the usage error's status.
int take_policy(const Invocation& invocation, Run& run)
{
    const Options& options = invocation.options;
    std::string bad;
    if (options.has(kOptionKeep) && options.has(kOptionOnly))
        return report_usage(_("give either --keep or --only, not both"), "strip");
    const char* types = options.keep != nullptr ? options.keep : options.only;
    if (types != nullptr && !parse_types(types, run.policy.types, bad))
        return report_usage(with_detail(_("TYPES are four-byte types separated by commas"), bad), "strip");
    run.policy.only_mode = options.has(kOptionOnly);
    run.force = options.has(kOptionForce);
    EditPlan policy_rules;
    if (refuse_strip_policy(run.policy, policy_rules)) {
        const int refused = report_refusal("", policy_rules, run.force, RefusalWords{"strip", nullptr, nullptr, {}});
        if (refused != kExitDone)
            return refused;
    }
    run.dry_run = options.has(kOptionDryRun);
    run.quiet = options.has(kOptionQuiet);
    run.preserve_time = options.has(kOptionPreserveTime);
    return 0;
}

int run_strip(const Invocation& invocation)
{
    Run run;
    const int problem = take_policy(invocation, run);
    if (problem != 0)
        return problem;
    const Options& options = invocation.options;
    const std::vector<const char*>& files = invocation.operands;
    const char* target = edit_target(invocation, files, !run.dry_run);
    if (target == nullptr)
        return kExitUsage;
    run.output = *target != '\0' ? target : nullptr;

    // Each file is its own job, several at once with -j; what they print goes
    // out in the order of the files.
    const std::vector<OperandFile> listed = each_file_once(list_operand_files(files, options.has(kOptionRecursive)));
    if (run.output != nullptr && listed.size() != 1)
        return report_usage(_("-o takes one FILE; use -i for several"), "strip");
    const unsigned jobs = options.jobs != 0 ? options.jobs : processor_count();
    bool refused = false;
    bool failed = false;
    OutBuffer& out = standard_output();
    run_in_order(
        listed.size(), jobs,
        [&](std::size_t i, JobResult& result) {
            capture_errors(&result.errors);
            if (listed[i].error.why != StreamFailure::none) {
                report_failure(input_name(listed[i].path.c_str()).c_str(), failure_text(listed[i].error));
                result.failed = true;
            } else {
                const Outcome outcome = strip_file(run, listed[i].path.c_str(), result.text);
                result.failed = outcome == Outcome::failed;
                result.refused = outcome == Outcome::refused;
            }
            capture_errors(nullptr);
        },
        [&](std::size_t, JobResult& result) {
            append(out, result.text);
            flush(out);
            write_captured_errors(result.errors);
            refused = refused || result.refused;
            failed = failed || result.failed;
            return !out.failed;
        });
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}

}  // namespace
