/*
 * Checks -o and -i against the FILE operands and returns where the edits go, reporting each usage
 * error itself.
 */
#include "cli/edit_target.h"

#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/report.h"

const char* edit_target(const Invocation& invocation, const std::vector<const char*>& files, bool required)
{
    const Options& options = invocation.options;
    const char* command = invocation.command->name;
    if (options.has(kOptionInPlace) && options.has(kOptionOutput)) {
        report_usage(_("give either -o OUT or -i, not both"), command);
        return nullptr;
    }
    if (options.has(kOptionOutput)) {
        if (files.size() > 1) {
            report_usage(_("-o takes one FILE; use -i for several"), command);
            return nullptr;
        }
        return options.output;
    }
    // This check comes after -o, so -o still counts in a dry run. It comes before the -i checks,
    // which a dry run skips.
    if (!required)
        return "";  // a dry run writes nothing
    if (!options.has(kOptionInPlace)) {
        report_usage(_("give -o OUT, or -i to replace FILE"), command);
        return nullptr;
    }
    for (const char* file : files)
        if (is_standard_stream(file)) {
            report_usage(_("-i cannot replace standard input"), command);
            return nullptr;
        }
    return "";
}

const char* edit_target(const Invocation& invocation, const char* file)
{
    const char* target = edit_target(invocation, std::vector<const char*>{file});
    // The "" that -i returns becomes FILE itself, while OUT and null pass through; with -i and
    // "a.png", the result is "a.png".
    return target != nullptr && *target == '\0' ? file : target;
}
