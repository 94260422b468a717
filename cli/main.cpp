// pngchunk-cli: the chunks of PNG files from the command line, for scripts
// and pipelines. The same chunk walk as pngchunk, streamed.
#include "cli/command_table.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/console_io.h"
#include "platform/messages.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv)
{
    // First: no file of ours may take the number of a closed standard stream.
    guard_standard_streams();
    prepare_console();
    init_messages(kProgramName);
    Invocation invocation;
    int status = kExitDone;
    switch (parse_command_line(argc, argv, invocation)) {
    case ParseResult::help:
        write_help(invocation.command);
        break;
    case ParseResult::version:
        append(standard_output(), std::string(kProgramName) + " " PNGCHUNK_VERSION);
        append_line_end(standard_output());
        break;
    case ParseResult::completion:
        write_completion(invocation.command);
        break;
    case ParseResult::usage_error:
        status = kExitUsage;
        break;
    case ParseResult::run:
        status = invocation.command->run(invocation);
        break;
    }
    // A listing or help that could not be written is no success.
    if (!finish_standard_output() && status == kExitDone)
        status = kExitFailed;
    return status;
}
