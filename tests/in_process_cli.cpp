/*
 * Builds a C-style argv with the program's name first and a null pointer last, parses it, and runs
 * the chosen subcommand in this process.
 */
#include "in_process_cli.h"

#include "cli/command_table.h"

int run_cli_in_process(std::vector<std::string> args)
{
    args.insert(args.begin(), "pngchunk-cli");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    Invocation invocation;
    if (parse_command_line(static_cast<int>(args.size()), argv.data(), invocation) != ParseResult::run)
        return -1;
    return invocation.command->run(invocation);
}
