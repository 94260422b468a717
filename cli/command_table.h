// pngchunk-cli's subcommands: one row each, owned by the file that runs it,
// and the one source of their usage, help and completion word lists.
//
// A new subcommand touches, today:
//   1. cli/NAME.cpp: its Command row (usage, summary, description) and its run;
//      when it changes files, its plan in png/edit/ (edit_plan.h), written by
//      cli/edit_output.h and refused by cli/edit_refusals.h, -o and -i by
//      cli/edit_target.h;
//   2. kCommands in command_table.cpp: one line;
//   3. PNGCHUNK_CLI_SOURCES in CMakeLists.txt: one line;
//   4. cli/options.h and options.cpp: a row for each option no subcommand had;
//   5. po/pngchunk-cli.pot and po/ja.po: its texts (the build names the missing ones);
//   6. man/pngchunk-cli.1.in and man/ja/pngchunk-cli.1.in: SYNOPSIS and SUBCOMMANDS;
//   7. README.md: the usage block (a test compares it with the help) and a section.
// The bash completion reads the subcommands and their options from the
// program (--completion), and the help and its usage lines come from the row.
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
    std::uint64_t options;                     // the OptionBits it takes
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

enum class ParseResult { run, help, version, completion, usage_error };

// Reads the command line: the subcommand first, then its options and other
// arguments in any order (getopt_long), "--" ending the options. Usage errors
// are reported here. On help, `invocation.command` is the subcommand whose
// help was asked for, or null for the whole help.
ParseResult parse_command_line(int argc, char** argv, Invocation& invocation);

// Writes the whole help, or one subcommand's, to standard output.
void write_help(const Command* command);

// For the shell's completion, on standard output: without a subcommand, the
// subcommands' names and then the program's own options, one a line; for
// one, each of its options as "LONG SHORT VALUE", SHORT "-" where there is
// none and VALUE what follows the option: none, path (a file name),
// keyword-path (KEYWORD=PATH) or word (anything else).
void write_completion(const Command* command);
