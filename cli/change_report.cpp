/*
 * Builds and sends the line that reports a remove or strip edit. removal_line takes the counts and
 * types from the EditPlan and fills them into a singular or plural message. report_goes_to_errors
 * picks standard error whenever the edited file goes to standard output. tell_change then writes
 * the line to the chosen stream.
 */
#include "cli/change_report.h"

#include "cli/messages.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/standard_streams.h"
#include "platform/visible_text.h"
#include "png/chunk_type_text.h"

#include <cstring>

namespace {

// "2 tEXt, 1 eXIf, 3 others": the same in every language, as the types are.
std::string removed_types_text(const EditPlan& plan)
{
    std::string text;
    // With 2 tEXt and 1 eXIf removed, plus 3 chunks of other types, this gives "2 tEXt, 1 eXIf, 3
    // chunks of other types".
    for (const RemovedType& removed : plan.removed_types) {
        char type[5];
        make_printable_type_text(removed.type, type);
        if (!text.empty())
            text += ", ";
        text += std::to_string(removed.count) + " " + type;
    }
    if (plan.removed_other > 0)
        text += fill_in(P_(", %s chunk of other types", ", %s chunks of other types", plan.removed_other),
                        {std::to_string(plan.removed_other)});
    return text;
}

}  // namespace

std::string removal_line(const char* file, const EditPlan& plan, bool dry_run)
{
    // The file name goes through input_name and then visible_text before it is shown in the line.
    const std::string shown = visible_text(input_name(file).c_str());
    const std::string chunks = std::to_string(plan.removed_chunks);
    const std::string bytes = std::to_string(plan.removed_bytes);
    // Only bytes after IEND: no chunk to name.
    if (plan.removed_chunks == 0)
        return fill_in(dry_run ? _("%s: would remove %s bytes after IEND") : _("%s: removed %s bytes after IEND"),
                       {shown, bytes});
    const char* text =
        dry_run ? P_("%s: would remove %s chunk (%s), %s bytes", "%s: would remove %s chunks (%s), %s bytes",
                     plan.removed_chunks)
                : P_("%s: removed %s chunk (%s), %s bytes", "%s: removed %s chunks (%s), %s bytes",
                     plan.removed_chunks);
    return fill_in(text, {shown, chunks, removed_types_text(plan), bytes});
}

bool report_goes_to_errors(const char* out_path)
{
    // Both "-" and a path that names standard output count, so the report never lands inside the
    // written PNG.
    return out_path != nullptr && (std::strcmp(out_path, "-") == 0 || names_standard_output(out_path));
}

void tell_change(const std::string& line, bool to_errors)
{
    if (to_errors) {
        report_error(line);
        return;
    }
    OutBuffer& out = standard_output();
    append(out, line);
    append_line_end(out);
    // Flushed at once, so the line comes out as soon as its edit is done.
    flush(out);
}
