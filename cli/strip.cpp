// strip: what a file holds besides its image, removed by policy, without
// touching the image data, as png/edit/strip_plan.h decides; many files at once.
#include "cli/change_report.h"
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_refusals.h"
#include "cli/edit_target.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/parallel.h"
#include "cli/report.h"
#include "platform/console_io.h"
#include "png/chunk_format.h"
#include "png/edit/strip_plan.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Declared ahead so that kStripCommand can name it before its definition.
int run_strip(const Invocation& invocation);

}  // namespace

// The command row for strip: it needs at least one FILE and sets no upper limit, and it lists the
// options strip accepts.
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
       "file, 'FILE: removed N chunks (COUNT TYPE, ...), B bytes', unless -q (on\n"
       "standard error when OUT is '-'); -n says what would be removed and\n"
       "changes nothing. A file with nothing to remove is not rewritten by -i.\n"
       "Refused without --force: removing acTL, fcTL or fdAT (only --only can name\n"
       "them), and any change to a file with content credentials (caBX) that keeps\n"
       "them. With -r, a FILE that is a folder stands for every .png file under it;\n"
       "files are stripped N at a time (-j) and reported in the order given.\n"
       "Status: 2 if a file was refused for a reason --force lifts, else 1 if one\n"
       "failed, else 0."),
};

namespace {

// Splits "tEXt,zTXt" into types; false, with the word, when one is not four bytes.
bool parse_types(const char* text, std::vector<std::uint32_t>& types, std::string& bad)
{
    std::string word;
    // The loop reads through the closing NUL, and both a comma and the NUL end a word: "tEXt,zTXt"
    // pushes tEXt at the comma and zTXt at the NUL, then returns true.
    for (const char* c = text;; ++c) {
        if (*c != ',' && *c != '\0') {
            word += *c;
            continue;
        }
        // The byte count is checked, so an empty word (from "" or "tEXt,") and a word with
        // multi-byte characters both fail; the same type given twice is pushed twice.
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

// Settings shared by every job: the policy from --keep or --only, the edit run's output and flags,
// and -q.
struct Run {
    StripPolicy policy;
    EditRun edit{"strip"};
    bool quiet = false;
};

FileOutcome strip_file(const Run& run, const char* file, std::string& text)
{
    EditPlan plan;
    // edit_file reads the file and calls the lambda for its plan, and plan_strip decides what to
    // remove by run.policy; `plan` is filled for the report below.
    const FileOutcome outcome = edit_file(file, run.edit, [&](const ChunkSource& source, EditPlan& made) {
        return plan_strip(source, run.policy, made);
    }, plan);
    // A line is made only for a file that was handled and actually changed, so a file with nothing
    // to remove prints nothing.
    if (outcome == FileOutcome::done && plan.changes && !run.quiet) {
        // Gathered with the job's other lines, and told in the order of the files.
        const std::string line = removal_line(file, plan, run.edit.dry_run);
        // When the stripped PNG itself goes to standard output, the line goes to standard error so
        // it does not mix with the image bytes; a dry run writes no image, so its line stays in
        // the job text.
        if (!run.edit.dry_run && report_goes_to_errors(run.edit.output))
            report_error(line);
        else
            text = line + line_end();
    }
    return outcome;
}

// Reads --keep and --only; returns 0, or the usage error's status.
int take_policy(const Invocation& invocation, Run& run)
{
    const Options& options = invocation.options;
    std::string bad;
    // --keep and --only give opposite meanings to the same list, so giving both is a usage error.
    if (options.has(kOptionKeep) && options.has(kOptionOnly))
        return report_usage(_("give either --keep or --only, not both"), "strip");
    // Whichever of the two options was given supplies the list; only_mode then decides whether the
    // list keeps or removes.
    const char* types = options.keep != nullptr ? options.keep : options.only;
    if (types != nullptr && !parse_types(types, run.policy.types, bad))
        return report_usage(with_detail(_("TYPES are four-byte types separated by commas"), bad), "strip");
    run.policy.only_mode = options.has(kOptionOnly);
    run.edit.force = options.has(kOptionForce);
    EditPlan policy_rules;
    // Policy refusals are checked once, before any file, under an empty file name; the run goes on
    // only when report_refusal returns kExitDone.
    if (refuse_strip_policy(run.policy, policy_rules)) {
        const int refused = report_refusal("", policy_rules, run.edit.force, RefusalWords{"strip", nullptr, nullptr, {}});
        if (refused != kExitDone)
            return refused;
    }
    run.edit.dry_run = options.has(kOptionDryRun);
    run.quiet = options.has(kOptionQuiet);
    run.edit.preserve_time = options.has(kOptionPreserveTime);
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
    // A null target means the problem is already reported; an empty target stands for writing in
    // place, kept below as a null output.
    const char* target = edit_target(invocation, files, !run.edit.dry_run);
    if (target == nullptr)
        return kExitUsage;
    run.edit.output = *target != '\0' ? target : nullptr;

    // Each file is its own job, several at once with -j; what they print goes
    // out in the order of the files.
    const std::vector<OperandFile> listed = each_file_once(list_operand_files(files, options.has(kOptionRecursive)));
    // With -o, several files would all write to one output, so more than one is refused.
    if (run.edit.output != nullptr && listed.size() != 1)
        return report_usage(_("-o takes one FILE; use -i for several"), "strip");
    // A -j of 0 means none was given, and the processor count is used.
    const unsigned jobs = options.jobs != 0 ? options.jobs : processor_count();
    return run_file_jobs(listed, jobs,
                         [&](const char* path, std::string& text) { return strip_file(run, path, text); });
}

}  // namespace
