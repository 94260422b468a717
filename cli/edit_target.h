// Where the edits of FILE go: -o OUT, or FILE itself with -i. One rule and
// one set of messages for every subcommand that changes files.
#pragma once

#include "cli/command_table.h"

#include <vector>

// The output for the edits of `files`: -o OUT (which takes one FILE), or ""
// with -i, each FILE itself. Null after reporting the usage error: neither
// or both of -o and -i, -o with several FILEs, -i with standard input.
// Without `required` (a dry run) neither is needed, and "" comes back.
const char* edit_target(const Invocation& invocation, const std::vector<const char*>& files,
                        bool required = true);

// The same for one FILE: OUT, or FILE itself.
const char* edit_target(const Invocation& invocation, const char* file);
