#include "cli/edit_target.h"

#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/report.h"

const char* edit_target(const Invocation& invocation, const char* file)
{
    const Options& options = invocation.options;
    const char* command = invocation.command->name;
    if (options.has(kOptionInPlace) && options.has(kOptionOutput)) {
        report_usage(_("give either -o OUT or -i, not both"), command);
        return nullptr;
    }
    if (options.has(kOptionInPlace)) {
        if (is_standard_stream(file)) {
            report_usage(_("-i cannot replace standard input"), command);
            return nullptr;
        }
        return file;
    }
    if (!options.has(kOptionOutput)) {
        report_usage(_("give -o OUT, or -i to replace FILE"), command);
        return nullptr;
    }
    return options.output;
}
