// set: the resolution, the time of the last change, the gamma and the sRGB
// colour space, given as people write them and written as png/edit/set_plan.h
// plans; many files at once.
#include "cli/change_report.h"
#include "cli/command_table.h"
#include "cli/edit_output.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/console_io.h"
#include "platform/visible_text.h"
#include "png/chunk_meaning.h"
#include "png/edit/set_plan.h"
#include "png/edit/set_values.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Declared ahead so that kSetCommand below can name it as the handler.
int run_set(const Invocation& invocation);

}  // namespace

// Ties the name set to run_set and lists the option flags it takes, then its usage, summary and
// help texts, marked with N_ for later translation. Unlike repair, there is no -r, -j or --json.
extern const Command kSetCommand = {
    "set",
    run_set,
    kOptionDpi | kOptionPpm | kOptionAspect | kOptionTime | kOptionGamma | kOptionSrgb | kOptionNoDpi |
        kOptionNoTime | kOptionNoGamma | kOptionNoSrgb | kOptionDryRun | kOptionQuiet | kOptionOutput |
        kOptionInPlace | kOptionPreserveTime | kOptionForce,
    1,
    SIZE_MAX,
    N_("set FILE... (-o OUT | -i) [--dpi X[xY] | --ppm X[xY] | --aspect X:Y] [--time TIME] [--gamma G] "
       "[--srgb INTENT] [--no-dpi] [--no-time] [--no-gamma] [--no-srgb] [-n] [-q] [-p] [--force]"),
    N_("resolution, time, gamma and sRGB, given as values"),
    N_("Writes each value given as the chunk that holds it. --dpi is dots per\n"
       "inch, stored as pixels per metre rounded to the nearest whole number (300\n"
       "dpi is 11811); --ppm gives pixels per metre, --aspect X:Y only the shape of\n"
       "a pixel (pHYs with no unit). One number is the same across and down.\n"
       "--time is stored in UTC: 'now', or a time taken as UTC unless it ends with\n"
       "an offset such as +09:00 (tIME). --gamma G above 1 is the display's\n"
       "exponent, stored as 1/G (2.2 is stored as 0.45455); G up to 1 is stored as\n"
       "it is (gAMA). --srgb writes sRGB with the rendering intent, and beside it\n"
       "the gAMA (unless --gamma) and cHRM the standard recommends. A chunk of the\n"
       "same type is replaced where it stands, and any more of that type go; a new\n"
       "one goes where the standard wants it. --no-dpi, --no-time, --no-gamma and\n"
       "--no-srgb remove pHYs, tIME, gAMA and sRGB. One line per changed file\n"
       "unless -q; -n says what would change and writes nothing. A file that holds\n"
       "every value already is not rewritten by -i. Refused without --force: any\n"
       "change to a file with content credentials (caBX), an sRGB for a file with\n"
       "an ICC profile (iCCP), and a file whose chunks are out of order where a\n"
       "new one must go. Animations (APNG) keep every frame: set never touches\n"
       "acTL, fcTL or fdAT. -p gives the output FILE's times. Status: 2 for a\n"
       "usage error or a refusal --force lifts, else 1 if a file failed, else 0."),
};

namespace {

// Whole seconds since the system clock's epoch, given to read_time_value so that --time now has a
// moment to use.
std::int64_t now_seconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

// Reads set's values into `request`; returns 0, or the usage error's status.
int take_request(const Options& options, SetRequest& request)
{
    // Counts how many of the three resolution options were given; more than one is a usage error.
    const int resolutions = (options.has(kOptionDpi) ? 1 : 0) + (options.has(kOptionPpm) ? 1 : 0) +
                            (options.has(kOptionAspect) ? 1 : 0);
    if (resolutions > 1)
        return report_usage(_("give one of --dpi, --ppm and --aspect"), "set");
    // --no-dpi removes pHYs, so it cannot go with any option that sets it.
    if (resolutions == 1 && options.has(kOptionNoDpi))
        return report_usage(_("give either a resolution or --no-dpi, not both"), "set");
    if (options.has(kOptionTime) && options.has(kOptionNoTime))
        return report_usage(_("give either --time or --no-time, not both"), "set");
    // --srgb also writes a gAMA unless --gamma is given, so --no-gamma conflicts with --srgb as
    // well as with --gamma.
    if ((options.has(kOptionGamma) || options.has(kOptionSrgb)) && options.has(kOptionNoGamma))
        return report_usage(_("--no-gamma goes with neither --gamma nor --srgb"), "set");
    if (options.has(kOptionSrgb) && options.has(kOptionNoSrgb))
        return report_usage(_("give either --srgb or --no-srgb, not both"), "set");

    PhysicalSize& physical = request.physical;
    if (options.has(kOptionDpi)) {
        // Unit 1 is per metre: as the help says, dots per inch are stored as pixels per metre, 300
        // dpi as 11811. --aspect below uses unit 0, only the pixel's shape.
        physical.unit = 1;
        if (!read_dpi_values(options.resolution, physical.x, physical.y))
            return report_usage(with_detail(_("--dpi takes X or XxY, each a number above 0 and below 10000000, such as 300"),
                                            options.resolution),
                                "set");
    } else if (options.has(kOptionPpm)) {
        physical.unit = 1;
        if (!read_ppm_values(options.resolution, physical.x, physical.y))
            return report_usage(
                with_detail(_("--ppm takes X or XxY, whole numbers from 1 to 2147483647"), options.resolution), "set");
    } else if (options.has(kOptionAspect)) {
        physical.unit = 0;
        if (!read_aspect_values(options.resolution, physical.x, physical.y))
            return report_usage(
                with_detail(_("--aspect takes X:Y, whole numbers from 1 to 2147483647"), options.resolution), "set");
    }
    // True only when exactly one resolution option was given; a value that did not parse has
    // already returned a usage error.
    request.set_physical = resolutions == 1;
    // The assignment inside the test records whether the time parsed. It runs only when --time is
    // given, so set_time keeps its default otherwise. The same pattern is used for gamma and
    // intent below.
    if (options.has(kOptionTime) && !(request.set_time = read_time_value(options.time, now_seconds(), request.time)))
        return report_usage(with_detail(_("--time takes now or YYYY-MM-DDTHH:MM:SS, with an offset such as "
                                          "+09:00 where it is not UTC"),
                                        options.time),
                            "set");
    if (options.has(kOptionGamma) && !(request.set_gamma = read_gamma_value(options.gamma, request.gamma)))
        return report_usage(with_detail(_("--gamma takes a number above 0, such as 2.2 or 0.45455, "
                                          "whose stored value is at least 0.00001"),
                                        options.gamma),
                            "set");
    if (options.has(kOptionSrgb) && !(request.set_intent = read_intent_value(options.srgb, request.intent)))
        return report_usage(with_detail(_("--srgb takes perceptual, relative, saturation or absolute"),
                                        options.srgb),
                            "set");
    request.remove_physical = options.has(kOptionNoDpi);
    request.remove_time = options.has(kOptionNoTime);
    request.remove_gamma = options.has(kOptionNoGamma);
    request.remove_intent = options.has(kOptionNoSrgb);
    // At least one value to set or one type to remove is needed.
    if (!request.set_physical && !request.set_time && !request.set_gamma && !request.set_intent &&
        !request.remove_physical && !request.remove_time && !request.remove_gamma && !request.remove_intent)
        return report_usage(_("give a value to set or remove, such as --dpi 300"), "set");
    return 0;
}

// What one set run needs. request comes from take_request, and edit carries force, dry run, output
// and preserve time for edit_file, named "set" for its messages.
struct Run {
    SetRequest request;
    EditRun edit{"set"};
    bool quiet = false;
};

// "FILE: set pHYs (300 x 300 dpi), gAMA (gamma 0.45455); removed tIME".
std::string change_line(const Run& run, const char* file, const EditPlan& plan)
{
    // Each added chunk is told by its type, the four bytes after the length in its header, and its
    // meaning as read back from its data.
    std::string written;
    for (const PlannedChunk& chunk : plan.added) {
        MeaningContext context;
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.head.data());
        const std::string meaning =
            meaning_text(read_chunk_meaning(chunk.header + 4, data, chunk.head.size(), chunk.head.size(), context));
        written += (written.empty() ? "" : ", ") + std::string(reinterpret_cast<const char*>(chunk.header + 4), 4) +
                   " (" + meaning + ")";
    }
    std::string removed;
    // Only these four types can be removed. A type counts as removed when the plan drops every
    // chunk of it and adds none of it; a replaced chunk is told under set instead.
    static const char* const kRemovable[] = {"pHYs", "tIME", "gAMA", "sRGB"};
    for (const char* type : kRemovable) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(type);
        bool replaced = false;
        for (const PlannedChunk& chunk : plan.added)
            replaced = replaced || std::memcmp(chunk.header + 4, bytes, 4) == 0;
        if (!replaced && plan.drops.every_of_type.count(type_number(bytes)) != 0)
            removed += (removed.empty() ? "" : ", ") + std::string(type);
    }
    std::string line = visible_text(file) + ": ";
    // With -n the line says "would set" and "would remove"; the two parts are joined by "; ".
    if (!written.empty())
        line += fill_in(run.edit.dry_run ? _("would set %s") : _("set %s"), {written});
    if (!removed.empty())
        line += (written.empty() ? "" : "; ") + fill_in(run.edit.dry_run ? _("would remove %s") : _("removed %s"), {removed});
    return line + line_end();
}

// edit_file does the opening, planning, refusal check and writing, with plan_set as the planner.
// The line is made only for a file that was done, actually changed, and not under -q.
FileOutcome set_file(const Run& run, const char* file, std::string& text)
{
    EditPlan plan;
    const FileOutcome outcome = edit_file(file, run.edit, [&](const ChunkSource& source, EditPlan& made) {
        return plan_set(source, run.request, made);
    }, plan);
    if (outcome == FileOutcome::done && plan.changes && !run.quiet)
        text = change_line(run, file, plan);
    return outcome;
}

int run_set(const Invocation& invocation)
{
    Run run;
    const Options& options = invocation.options;
    const int problem = take_request(options, run.request);
    if (problem != 0)
        return problem;
    run.edit.force = options.has(kOptionForce);
    run.edit.dry_run = options.has(kOptionDryRun);
    run.quiet = options.has(kOptionQuiet);
    run.edit.preserve_time = options.has(kOptionPreserveTime);
    const std::vector<const char*>& files = invocation.operands;
    // Resolves -o, -i or -n the same way repair does; null means the usage error was already told.
    const char* target = edit_target(invocation, files, !run.edit.dry_run);
    if (target == nullptr)
        return kExitUsage;
    run.edit.output = *target != '\0' ? target : nullptr;

    // Kept across all files so that the status can tell a refusal from a failure.
    bool refused = false;
    bool failed = false;
    // The report goes to standard error when standard output is the image.
    const bool image_to_stdout = report_goes_to_errors(run.edit.output);
    // A file named twice, or reached through a link, is set once.
    for (const char* file : each_file_once(files)) {
        std::string text;
        const FileOutcome outcome = set_file(run, file, text);
        refused = refused || outcome == FileOutcome::refused;
        failed = failed || outcome == FileOutcome::failed;
        if (text.empty())
            continue;
        if (image_to_stdout) {
            // The trailing line end is cut because report_error adds its own. The line then also
            // carries the "pngchunk-cli: " prefix.
            report_error(text.substr(0, text.size() - std::strlen(line_end())));
        } else {
            // Flushed after each file so that each line appears as its file is done.
            append(standard_output(), text);
            flush(standard_output());
        }
    }
    // A refusal outranks a failure: status 2, else 1, else 0.
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}

}  // namespace
