// pngchunk-cli's subcommands: one row each, owned by the file that runs it.
// Adding a subcommand is one row in command_table.cpp and one file.
#pragma once

#include "cli/options.h"

#include <cstddef>
#include <vector>

struct Command;

// One run: the subcommand, its options, and its other arguments in order.
struct Invocation {
    const Command* command = nullptr;
    Options options;
    std::vector<const char*> operands;
};

struct Command {
    const char* name;
    int (*run)(const Invocation& invocation);  // returns the exit status
    std::uint32_t options;                     // the OptionBits it takes
    std::size_t least_operands;
    std::size_t most_operands;                 // SIZE_MAX: any number
    const char* usage;                         // N_(): the line(s) after "pngchunk-cli "
    const char* summary;                       // N_(): one line for the whole help
    const char* description;                   // N_(): its own help's paragraphs
};

// Every subcommand, in the order the help lists them.
extern const Command* const kCommands[];
extern const std::size_t kCommandCount;

const Command* find_command(const char* name);

enum class ParseResult { run, help, version, usage_error };

// Reads the command line: the subcommand first, then its options and other
// arguments in any order (getopt_long), "--" ending the options. Usage errors
// are reported here. On help, `invocation.command` is the subcommand whose
// help was asked for, or null for the whole help.
ParseResult parse_command_line(int argc, char** argv, Invocation& invocation);

// Writes the whole help, or one subcommand's, to standard output.
void write_help(const Command* command);
