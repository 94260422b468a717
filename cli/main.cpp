// pngchunk-cli: the chunks of PNG files from the command line, for scripts
// and pipelines. The same chunk walk as pngchunk, streamed.
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/report.h"
#include "cli/texts.h"
#include "platform/console_io.h"

#include <cstring>
#include <string>

namespace {

// The help, with this platform's line ends.
void write_help()
{
    const char* text = kCliHelp;
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        write_line(std::string(text, static_cast<std::size_t>(end - text)).c_str());
        text = end + 1;
    }
}

int run_command(const Arguments& args)
{
    switch (args.command) {
    case Subcommand::list:
        return run_list(args);
    case Subcommand::extract:
        return run_extract(args);
    case Subcommand::insert:
        return run_insert(args);
    case Subcommand::remove:
        return run_remove(args);
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    prepare_console();
    Arguments args;
    int status = kExitDone;
    switch (parse_arguments(argc, argv, args)) {
    case ParseResult::help:
        write_help();
        break;
    case ParseResult::version:
        write_line("pngchunk-cli " PNGCHUNK_VERSION);
        break;
    case ParseResult::usage_error:
        status = kExitUsage;
        break;
    case ParseResult::run:
        status = run_command(args);
        break;
    }
    flush_output();
    return status;
}
