/*
 * Turns a plan that stops, or a plan that could not be made, into messages on standard error and
 * an exit status.
 */
#include "cli/edit_refusals.h"

#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/report.h"

int report_refusal(const char* file, const EditPlan& plan, bool force, const RefusalWords& words)
{
    const Refusal* refusal = stopping_refusal(plan, force);
    if (refusal == nullptr)
        return kExitDone;
    const RefusalText text = refusal_text(plan, *refusal, words);
    // A usage refusal gives only its first line, with words.command's usage line. The line is
    // prefixed with the file's name only when the text names a file and that name is not empty.
    if (text.usage) {
        const bool named = text.names_file && *file != '\0';
        return report_usage(named ? input_name(file) + ": " + text.lines.front() : text.lines.front(),
                            words.command);
    }
    for (const std::string& line : text.lines)
        report_failure(input_name(file).c_str(), line);
    return text.status == RefusalStatus::failed ? kExitFailed : kExitUsage;
}

int report_plan_failure(const char* file, PlanResult result)
{
    switch (result) {
    case PlanResult::not_png:
        report_find(file, FindResult::not_png, "");
        break;
    case PlanResult::out_of_memory:
        report_failure(input_name(file).c_str(), _("out of memory"));
        break;
    case PlanResult::chunk_too_long:
        report_failure(input_name(file).c_str(), _("the new text chunk would be longer than 2147483647 bytes"));
        break;
    // Any other result is reported as "could not be read".
    default:
        report_find(file, FindResult::read_failed, "");
        break;
    }
    return kExitFailed;
}
