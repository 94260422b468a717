/*
 * Writes pngchunk-cli's lines for standard error, each starting with the program name and with
 * control characters made visible, and builds the texts for failed opens and writes. report_error
 * is the path that report_failure and report_usage both take. While capture_errors has set a
 * string for the current thread, lines are appended there instead, and write_captured_errors later
 * writes them out one by one. report_usage adds the line pointing to the help and returns
 * kExitUsage.
 */
#include "cli/report.h"

#include "cli/messages.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"
#include "platform/system_errors.h"
#include "platform/visible_text.h"

#include <cstring>

const char kProgramName[] = "pngchunk-cli";

namespace {

std::string system_reason(int code)
{
    char text[256];
    describe_system_error(code, text, sizeof text);
    return text;
}

}  // namespace

namespace {

// thread_local, so each worker gathers only its own lines. Null means lines go straight to
// standard error.
thread_local std::string* t_captured_errors = nullptr;

}  // namespace

void capture_errors(std::string* lines)
{
    t_captured_errors = lines;
}

void report_error(const std::string& text)
{
    // Names and arguments in the text are shown without their control
    // characters, at a terminal or not: none can move the cursor, and a line
    // end in a name cannot start a line of its own.
    const std::string line = std::string(kProgramName) + ": " + visible_text(text.c_str(), text.size());
    if (t_captured_errors != nullptr) {
        *t_captured_errors += line;
        *t_captured_errors += '\n';
        return;
    }
    write_error_line(line.c_str());
}

void write_captured_errors(const std::string& lines)
{
    // Each piece up to a '\n' is written as one line without its '\n', matching how report_error
    // ends every gathered line.
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = lines.find('\n', at);
        write_error_line(lines.substr(at, end - at).c_str());
        at = end + 1;
    }
}

void report_failure(const char* file, const std::string& text)
{
    report_error(std::string(file) + ": " + text);
}

int report_usage(const std::string& text, const char* command)
{
    report_error(text);
    const std::string help = command != nullptr
                                 ? std::string(kProgramName) + " " + command + " --help"
                                 : std::string(kProgramName) + " --help";
    report_error(fill_in(_("Try '%s' for more information."), {help}));
    return kExitUsage;
}

std::string input_name(const char* path)
{
    // "-" names standard input in messages; any other path is shown as given.
    return std::strcmp(path, "-") == 0 ? _("standard input") : path;
}

std::string output_name(const char* path)
{
    return std::strcmp(path, "-") == 0 ? _("standard output") : path;
}

std::string worded(const char* english, Wording wording)
{
    return wording == Wording::english ? english : _(english);
}

// With Wording::english, the text is kept in English for JSON; otherwise it is translated. For a
// failed copy into the temporary folder, the text is extended with the folder and the system's
// reason.
std::string failure_text(const StreamError& error, Wording wording)
{
    switch (error.why) {
    case StreamFailure::not_found:
        return worded(N_("no such file"), wording);
    case StreamFailure::no_permission:
        return worded(N_("permission denied"), wording);
    case StreamFailure::is_folder:
        return worded(N_("is a folder"), wording);
    case StreamFailure::locked:
        return worded(N_("in use by another program"), wording);
    case StreamFailure::closed:
        return worded(N_("closed when the program started"), wording);
    case StreamFailure::bad_start:
        return worded(N_("not a PNG file"), wording);
    case StreamFailure::too_large:
        return worded(N_("too large (2147483647 bytes at most)"), wording);
    case StreamFailure::spool_failed:
        return with_detail(with_detail(worded(N_("could not be copied into the temporary folder"),
                                              wording).c_str(),
                                       temporary_folder()).c_str(),
                           system_reason(error.code));
    default:
        break;
    }
    // Any other failure is "could not be read", with the system's reason only when an error code
    // was recorded.
    const std::string text = worded(N_("could not be read"), wording);
    return error.code != 0 ? with_detail(text.c_str(), system_reason(error.code)) : text;
}

std::string write_failure_text()
{
    return _("could not be written");
}
