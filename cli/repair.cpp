// repair: mends what can be mended in damaged files without guessing, as
// png/edit/repair_plan.h decides, says each mend and what stays wrong, and
// writes the result only when check would find it valid (or with --force).
#include "cli/change_report.h"
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_refusals.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/parallel.h"
#include "cli/problem_messages.h"
#include "cli/repair_words.h"
#include "cli/report.h"
#include "platform/console_io.h"
#include "platform/visible_text.h"
#include "png/edit/repair_plan.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Declared ahead so that kRepairCommand below can name it as the handler.
int run_repair(const Invocation& invocation);

}  // namespace

// Ties the name repair to run_repair and lists the option flags repair takes. The usage, summary
// and help texts follow, marked with N_ so they can be translated where they are shown rather than
// here. Unlike set, repair accepts -r, -j and --json.
extern const Command kRepairCommand = {
    "repair",
    run_repair,
    kOptionOutput | kOptionInPlace | kOptionDryRun | kOptionQuiet | kOptionPreserveTime | kOptionForce |
        kOptionDropBad | kOptionRecursive | kOptionJobs | kOptionJson,
    1,
    SIZE_MAX,
    N_("repair (-o OUT | -i | -n) [-q] [-p] [--force] [--drop-bad] [-r] [-j N] [--json] FILE..."),
    N_("mend bad CRCs, a cut end, bytes after IEND, without guessing"),
    N_("Mends each FILE where it can be mended without guessing: a CRC that does\n"
       "not match its chunk is recomputed (with --drop-bad, an ancillary chunk with\n"
       "a bad CRC is removed instead; the image data and the animation's chunks are\n"
       "never removed); bytes, chunks and a second IEND after the first IEND are\n"
       "dropped; a missing IEND is appended after the last whole chunk; a file cut\n"
       "inside a chunk is cut back to the last whole chunk and IEND appended. The\n"
       "image data is never changed. What cannot be mended soundly is told as an\n"
       "error: a damaged signature, no whole IHDR first, a damaged length (one that\n"
       "runs past the end while a chunk lies inside it, or a bad CRC with no chunk\n"
       "after it), and whatever check still finds (such as image data short after\n"
       "a cut). One line per mend, 'FILE: chunk N TYPE at offset X: ...', then\n"
       "the verdict: 'FILE: OK' when the result is valid.\n"
       "A result that is still invalid is not written (with -i the original stays\n"
       "as it is) unless --force; a file with nothing to mend is not rewritten by\n"
       "-i; -n writes nothing. -q prints only what could not be mended. With\n"
       "--json, each FILE is one line: {\"file\", \"repairs\", \"unrepaired\",\n"
       "\"valid\"}, each entry {\"code\", \"message\", \"chunk\", \"type\", \"offset\"}\n"
       "in the numbers and offsets of FILE; the manual page lists the codes.\n"
       "Content credentials (caBX) are refused unless --force. Status: 2 if a file\n"
       "was refused for a reason --force lifts, else 1 if a result is invalid or a\n"
       "file could not be read or written, else 0."),
};

namespace {

// Settings for one invocation, filled once by run_repair and then only read: every job gets the
// same Run by const reference. output is null when edit_target gave an empty string, which means
// the file is mended in place.
struct Run {
    RepairOptions options;
    CheckSettings settings;
    bool force = false;
    bool dry_run = false;
    bool quiet = false;
    bool json = false;
    bool preserve_time = false;    // -p
    const char* output = nullptr;  // -o OUT, or null for -i
};

// The result of one file. done is a valid result, written or not; invalid is a result check still
// rejects; failed is a read, plan or write failure; refused is a refusal from report_refusal.
// run_repair maps invalid to a failed file, so it makes the status 1.
enum class Outcome { done, invalid, failed, refused };

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Appends one entry object, with a leading comma unless first is true. chunk is a number only when
// both the chunk index and the type are known. A type without an index gives "chunk":null.
// has_offset false gives "offset":null. For example, chunk 3 at offset 33 with a type gives
// {"code":…,"message":…,"chunk":3,"type":…,"offset":33}.
void append_json_entry(std::string& out, const char* code, const std::string& message, const RepairItem& at,
                       bool has_offset, bool first)
{
    out += first ? "{\"code\":" : ",{\"code\":";
    append_json_string(out, code, std::char_traits<char>::length(code));
    out += ",\"message\":";
    append_json_system_string(out, message.c_str());
    if (at.chunk != kNoChunk && at.has_type) {
        out += ",\"chunk\":" + number(at.chunk) + ",\"type\":";
        append_json_type(out, at.type);
    } else if (at.has_type) {
        out += ",\"chunk\":null,\"type\":";
        append_json_type(out, at.type);
    } else {
        out += ",\"chunk\":null,\"type\":null";
    }
    out += has_offset ? ",\"offset\":" + number(at.offset) + "}" : ",\"offset\":null}";
}

// Writes one line of JSON per file. The "unrepaired" array holds both what the plan could not mend
// and the errors check still finds in the result. Problems of any other severity are left out.
void write_json(std::string& out, const char* file, const RepairReport& report)
{
    out += "{";
    append_json_file_members(out, file);
    out += ",\"repairs\":[";
    bool first = true;
    for (const Repair& repair : report.repairs) {
        append_json_entry(out, repair_code_name(repair.code), repair_message(repair), repair.at, true, first);
        first = false;
    }
    out += "],\"unrepaired\":[";
    // Reset because a new array starts here.
    first = true;
    for (const Unrepaired& unrepaired : report.unrepaired) {
        append_json_entry(out, unrepaired_code_name(unrepaired.code), unrepaired_message(unrepaired),
                          unrepaired.at, true, first);
        first = false;
    }
    // This loop adds to the same "unrepaired" array, so first is not reset: a problem after an
    // unmendable entry still gets its comma.
    for (const Problem& problem : report.remaining.shown) {
        if (problem.severity != Severity::error)
            continue;
        append_json_entry(out, problem_code_name(problem.code), problem_message(problem), problem_item(problem),
                          problem.has_offset, first);
        first = false;
    }
    // Closes the "unrepaired" array and the object, and ends the line.
    out += report.valid ? "],\"valid\":true}\n" : "],\"valid\":false}\n";
}

// The lines of one file: each mend, what stays wrong, the verdict.
void write_text(const Run& run, std::string& out, const char* file, const RepairReport& report, bool changes,
                bool written)
{
    // Every line starts with the file's display name, "-" shown as standard input, with control
    // characters made visible.
    const std::string shown = visible_text(input_name(file).c_str()) + ": ";
    auto line = [&](const std::string& text) {
        out += shown + visible_text(text.c_str(), text.size());
        out += line_end();
    };
    // -q hides only the mends. What stays wrong is always printed below.
    if (!run.quiet)
        for (const Repair& repair : report.repairs)
            line(repair_location(repair.at) + ": " + repair_message(repair));
    // "error", like "OK", is a word scripts match: never translated.
    for (const Unrepaired& unrepaired : report.unrepaired)
        line("error: " + repair_location(unrepaired.at) + ": " + unrepaired_message(unrepaired));
    // Only errors from the final check are told; warnings and lesser problems in remaining.shown
    // are skipped.
    for (const Problem& problem : report.remaining.shown) {
        if (problem.severity != Severity::error)
            continue;
        const std::string where = problem_location(problem);
        line("error: " + (where.empty() ? std::string() : where + ": ") + problem_message(problem));
    }
    // A valid result with -q prints nothing at all. With -n, the note about nothing being written
    // appears only when there was something to mend.
    if (report.valid) {
        if (run.quiet)
            return;
        if (changes && run.dry_run)
            line(std::string("OK ") + _("(-n: nothing written)"));
        else
            line("OK");
        return;
    }
    // With nothing to mend, or with -n, nothing was ever going to be written, so the verdict does
    // not mention writing.
    if (!changes || run.dry_run)
        line(_("invalid"));
    else if (written)
        line(_("invalid; written as --force asks"));
    else
        line(_("invalid; nothing written (--force writes it)"));
}

// Opens the input with no size limit and plans the mends. It judges the planned result with check,
// then writes it or not and closes the input. Only then does it put the report into text, so that
// the caller can show the reports in the order of the files.
Outcome repair_file(const Run& run, const char* file, std::string& text)
{
    // Any input opens, even one whose signature is damaged: the plan says what it is.
    InputStream input = closed_input();
    StreamError error = {StreamFailure::none, 0};
    // A name that is_standard_stream accepts is opened as a null path, meaning standard input.
    if (!open_input(input, is_standard_stream(file) ? nullptr : file, InputLimits{UINT64_MAX, nullptr, 0}, error)) {
        report_failure(input_name(file).c_str(), failure_text(error));
        return Outcome::failed;
    }
    InputReader reader = make_reader(input, kHeaderReadSize);
    EditPlan plan;
    RepairReport report;
    PlanResult result = plan_repair(reader_source(reader), run.options, plan, report);
    // The judgement runs only on a plan that was made. A judgement that fails is treated as a read
    // failure and reported like a failed plan.
    if (result == PlanResult::planned && !judge_repair(reader_source(reader), plan, run.settings, report))
        result = PlanResult::read_failed;
    // The default outcome comes from the check's verdict. A failed plan, a refusal or a failed
    // write overrides it below.
    Outcome outcome = report.valid ? Outcome::done : Outcome::invalid;
    bool written = false;
    if (result != PlanResult::planned) {
        report_plan_failure(file, result);
        outcome = Outcome::failed;
    } else if (report_refusal(file, plan, run.force, RefusalWords{"repair", nullptr, nullptr, {}}) != kExitDone) {
        outcome = Outcome::refused;
    } else if (run.dry_run || (!plan.changes && run.output == nullptr) || (!report.valid && !run.force)) {
        // Nothing is written: a dry run, nothing to mend in place, or a result check would refuse.
    } else {
        // Writes to OUT, or back over FILE for -i. This needs the input still open, so close_input
        // comes after it.
        const bool done = write_plan_to(run.output != nullptr ? run.output : file, input, plan, run.preserve_time);
        if (!done)
            outcome = Outcome::failed;
        // written stays false on a failed write. A failed file prints no report below.
        written = done;
    }
    close_input(input);
    // Failed and refused files get no report lines here; their messages come from report_failure,
    // report_plan_failure or report_refusal.
    if (outcome == Outcome::done || outcome == Outcome::invalid) {
        // -q, as check's: nothing at all for a file whose result is valid.
        if (run.json && !(run.quiet && report.valid))
            write_json(text, file, report);
        else
            write_text(run, text, file, report, plan.changes, written);
        // The image itself goes to standard output: its report, as it is, to standard error.
        if (report_goes_to_errors(run.output)) {
            // When the image goes to standard output, the report is written at once to standard
            // error, one line per '\n'. Clearing text leaves nothing more for the job runner to
            // show.
            write_captured_errors(text);
            text.clear();
        }
    }
    return outcome;
}

// Reads the options into one Run, resolves -o, -i or -n, and lists the files once each. It rejects
// -o with more than one file, then repairs the files in parallel jobs.
int run_repair(const Invocation& invocation)
{
    const Options& options = invocation.options;
    Run run;
    run.options.drop_bad = options.has(kOptionDropBad);
    // The size limit given to the command becomes the check's limit on inflated text.
    run.settings.most_inflated_text = options.max_size;
    run.force = options.has(kOptionForce);
    run.dry_run = options.has(kOptionDryRun);
    run.quiet = options.has(kOptionQuiet);
    run.json = options.has(kOptionJson);
    run.preserve_time = options.has(kOptionPreserveTime);
    const std::vector<const char*>& files = invocation.operands;
    const char* target = edit_target(invocation, files, !run.dry_run);
    // edit_target gives null for a bad combination of -o, -i and -n; the status is then the usage
    // error's.
    if (target == nullptr)
        return kExitUsage;
    // An empty target means no output path: the file itself is rewritten.
    run.output = *target != '\0' ? target : nullptr;

    // Files are listed, recursively with -r, and one reached twice counts once. This is why naming
    // the same file twice with -o still passes the check below.
    const std::vector<OperandFile> listed = each_file_once(list_operand_files(files, options.has(kOptionRecursive)));
    if (run.output != nullptr && listed.size() != 1)
        return report_usage(_("-o takes one FILE; use -i for several"), "repair");
    // -j 0, or no -j, uses one job per processor.
    const unsigned jobs = options.jobs != 0 ? options.jobs : processor_count();
    return run_file_jobs(listed, jobs, [&](const char* path, std::string& text) {
        const Outcome outcome = repair_file(run, path, text);
        // A result that is still invalid counts as a failed file, giving status 1 unless a refusal
        // gives 2.
        return outcome == Outcome::refused  ? FileOutcome::refused
               : outcome == Outcome::done ? FileOutcome::done
                                          : FileOutcome::failed;  // failed, or still invalid
    });
}

}  // namespace
