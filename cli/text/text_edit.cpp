// text's edits: --set, --set-file and --delete, applied in the order given
// to each FILE, all in one output pass. The plan of each FILE is
// png/edit/text_plan.h's; here each FILE is read, reported and written.
//
// Each FILE is walked twice: once for its plan (which chunks hold the edited
// keywords, where new chunks go, whether anything changes at all); then,
// when the output is open, again to write it: unchanged ranges are copied
// from the input (inside the kernel where it can), and only the new chunks
// are written from memory. What is held: each new value once, in UTF-8,
// and, made once per run when a chunk needs them, its Latin-1 form and its
// compressed forms. The image and every chunk that stays are never held.
#include "cli/edit_output.h"
#include "cli/edit_refusals.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "cli/text/edit_arguments.h"
#include "cli/text/text_modes.h"

namespace {

enum class FileResult { done, failed, refused };

// What a plan tells besides its refusals, on standard error.
void report_notices(const char* file, const EditPlan& plan, const TextEditRun& run)
{
    for (const Notice& notice : plan.notices)
        if (notice.code == NoticeCode::moved_before_image_data)
            report_failure(input_name(file).c_str(),
                           with_detail(run.edits[notice.edit].shown.c_str(),
                                       _("its text chunk stood after IEND, where readers do not look; the new one "
                                         "goes before the image data")));
}

FileResult edit_open_file(EditArguments& arguments, const Options& options, const char* file, const char* out_path,
                          InputStream& input)
{
    TextEditRun& run = arguments.run;
    InputReader reader = make_reader(input, kDataReadSize);
    EditPlan plan;
    std::size_t failed_edit = 0;
    const PlanResult result = plan_text_edits(reader_source(reader), run, plan, failed_edit);
    if (result == PlanResult::chunk_too_long || result == PlanResult::out_of_memory) {
        report_failure(input_name(file).c_str(),
                       with_detail(run.edits[failed_edit].shown.c_str(),
                                   result == PlanResult::chunk_too_long
                                       ? _("the new text chunk would be longer than 2147483647 bytes")
                                       : _("out of memory")));
        return FileResult::failed;
    }
    if (result != PlanResult::planned) {
        report_plan_failure(file, result);
        return FileResult::failed;
    }
    const bool in_place = options.has(kOptionInPlace);
    if (!plan.changes && in_place)
        return FileResult::done;  // nothing changes: the file is not written at all
    RefusalWords words = {"text", nullptr, nullptr, {}};
    for (const TextEdit& edit : run.edits)
        words.operands.push_back(edit.shown.c_str());
    if (report_refusal(file, plan, options.has(kOptionForce), words) != kExitDone)
        return FileResult::refused;
    report_notices(file, plan, run);
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, in_place ? file : out_path, inputs, 1,
                            options.has(kOptionPreserveTime) ? &input : nullptr);
    if (done)
        done = finish_output(out, write_edit(out.stream, input, plan, nullptr));
    close_output(out);
    return done ? FileResult::done : FileResult::failed;
}

FileResult edit_file(EditArguments& arguments, const Options& options, const char* file, const char* out_path)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return FileResult::failed;
    const FileResult result = edit_open_file(arguments, options, file, out_path, input);
    close_input(input);
    return result;
}

}  // namespace

int edit_texts(const Invocation& invocation, const std::vector<const char*>& files)
{
    const char* out_path = edit_target(invocation, files);
    if (out_path == nullptr)
        return kExitUsage;
    EditArguments arguments;
    const int status = read_edit_arguments(invocation.options, files, arguments);
    if (status != kExitDone)
        return status;
    // Each FILE on its own, whatever became of the others. A refusal that
    // --force lifts weighs most, as it would for one FILE.
    bool failed = false;
    bool refused = false;
    for (const char* file : files) {
        const FileResult result = edit_file(arguments, invocation.options, file, out_path);
        failed = failed || result == FileResult::failed;
        refused = refused || result == FileResult::refused;
    }
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}
