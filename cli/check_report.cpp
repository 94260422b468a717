/*
 * Turns the problems found in one file into that file's report and appends it to the caller's
 * string. The report is either one JSON object ending in LF, with separate error and warning
 * arrays, or one text line per shown problem, after an OK line when the file is valid.
 * problems_allow_valid decides validity from the strict setting, and a quiet style writes nothing
 * at all for a valid file. Both forms build each problem's location and message from the same
 * Problem fields.
 */
#include "cli/check_report.h"

#include "cli/json.h"
#include "cli/messages.h"
#include "cli/problem_messages.h"
#include "cli/report.h"
#include "platform/console_io.h"
#include "platform/visible_text.h"
#include "png/chunk_type_text.h"


namespace {

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// Where the problem is, before its message; empty for the file as a whole.
std::string location(const Problem& problem)
{
    // A chunk problem names the chunk's number, its printable type and an offset, so chunk 3 of
    // type IDAT at offset 33 fills in as "chunk 3 IDAT at offset 33".
    if (problem.at_chunk) {
        // Room for the four type bytes and a terminating zero.
        char type[5];
        make_printable_type_text(problem.type, type);
        return fill_in(_("chunk %s %s at offset %s"), {number(problem.chunk), type, number(problem.offset)});
    }
    if (problem.has_offset)
        return fill_in(_("at offset %s"), {number(problem.offset)});
    return "";
}

// `first` leaves out the comma between array objects. Absent values are written as JSON null, so
// every object carries the same keys: code, message, chunk, type and offset.
void append_json_problem(std::string& out, const Problem& problem, bool first)
{
    out += first ? "{\"code\":" : ",{\"code\":";
    append_json_string(out, problem_code_name(problem.code), std::char_traits<char>::length(problem_code_name(problem.code)));
    out += ",\"message\":";
    append_json_system_string(out, problem_message(problem).c_str());
    if (problem.at_chunk) {
        out += ",\"chunk\":" + number(problem.chunk) + ",\"type\":";
        append_json_type(out, problem.type);
    } else {
        out += ",\"chunk\":null,\"type\":null";
    }
    out += problem.has_offset ? ",\"offset\":" + number(problem.offset) + "}" : ",\"offset\":null}";
}

// Only problems in `shown` of the asked severity go in, and no match still gives "[]".
void append_json_problems(std::string& out, const ProblemList& problems, Severity severity)
{
    out += "[";
    bool first = true;
    for (const Problem& problem : problems.shown) {
        if (problem.severity != severity)
            continue;
        append_json_problem(out, problem, first);
        first = false;
    }
    out += "]";
}

}  // namespace

void write_check_report(std::string& out, const char* path, const ProblemList& problems,
                        const ReportStyle& style)
{
    // Validity is settled before anything is written, so a quiet run on a valid file prints
    // nothing, not even OK.
    const bool valid = problems_allow_valid(problems, style.strict);
    if (valid && style.quiet)
        return;
    if (style.json) {
        out += "{";
        append_json_file_members(out, path);
        out += valid ? ",\"valid\":true,\"errors\":" : ",\"valid\":false,\"errors\":";
        append_json_problems(out, problems, Severity::error);
        out += ",\"warnings\":";
        append_json_problems(out, problems, Severity::warning);
        out += "}\n";  // JSON Lines end in LF everywhere
        return;
    }
    // One line per verdict, the name's control characters shown as '?'
    // wherever the lines go, so that no name starts a line of its own.
    const std::string shown = visible_text(input_name(path).c_str()) + ": ";
    // The problem loop below runs whether or not the file is valid, so whatever `shown` holds
    // follows the OK line.
    if (valid) {
        out += shown + "OK";
        out += line_end();
    }
    for (const Problem& problem : problems.shown) {
        // "error" and "warning", like "OK", are words scripts match: never translated.
        std::string line = problem.severity == Severity::error ? "error: " : "warning: ";
        const std::string where = location(problem);
        if (!where.empty())
            line += where + ": ";
        line += problem_message(problem);
        // The name prefix was already made visible; the rest of the line is filtered with its
        // explicit length.
        out += shown + visible_text(line.c_str(), line.size());
        out += line_end();
    }
}
