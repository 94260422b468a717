#include "cli/report.h"

#include "cli/texts.h"
#include "platform/console_io.h"

#include <cstring>
#include <string>

const char* input_name(const char* path)
{
    return std::strcmp(path, "-") == 0 ? kCliStandardInput : path;
}

const char* output_name(const char* path)
{
    return std::strcmp(path, "-") == 0 ? kCliStandardOutput : path;
}

void report_failure(const char* file, const char* text, const char* detail)
{
    std::string line = std::string(kCliName) + ": ";
    line += std::string(file) + ": " + text + detail;
    write_error_line(line.c_str());
}

int report_usage(const char* text, const char* detail)
{
    write_error_line((std::string(kCliName) + ": " + text + detail).c_str());
    write_error_line(kCliSeeHelp);
    return kExitUsage;
}

const char* failure_text(StreamFailure why)
{
    switch (why) {
    case StreamFailure::not_found:
        return kCliNotFound;
    case StreamFailure::no_permission:
        return kCliNoPermission;
    case StreamFailure::is_folder:
        return kCliIsFolder;
    case StreamFailure::locked:
        return kCliLocked;
    default:
        return kCliReadFailed;
    }
}
