// Where an edit of FILE goes: -o OUT, or FILE itself with -i.
#pragma once

#include "cli/command_table.h"

// The output path for FILE, or null after reporting a usage error (neither
// or both of -o and -i, or -i with standard input).
const char* edit_target(const Invocation& invocation, const char* file);
