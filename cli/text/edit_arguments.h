// text's edits as the command line gives them: --set KEYWORD=VALUE,
// --set-file KEYWORD=PATH and --delete KEYWORD, each keyword checked, each
// value read once, folded as applying them in order would leave a file
// (png/edit/text_plan.h), with --compress, --itxt and --lang.
#pragma once

#include "cli/command_table.h"
#include "png/edit/text_plan.h"
#include "png/held_bytes.h"

#include <memory>
#include <vector>

struct EditArguments {
    TextEditRun run;
    // The values, in UTF-8, each held once for every FILE.
    struct Held {
        HeldBytes utf8;
        TextValue value;
    };
    std::vector<std::unique_ptr<Held>> values;
};

// Reads the edits; kExitDone, or the status after reporting the problem.
// Usage errors come first, before any file is read: a --set-file whose file
// is not UTF-8 text is status 1 (the file, not the command, is wrong), one
// with a NUL byte, which no text chunk may hold, is refused (2).
int read_edit_arguments(const Options& options, const std::vector<const char*>& files, EditArguments& arguments);
