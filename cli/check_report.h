// check's report of one file: lines of text ("FILE: OK", "FILE: error: ...",
// "FILE: warning: ...") or one JSON object, with every problem's message in
// the user's language. The codes and the words OK, error and warning are
// data that scripts match, the same in every language.
#pragma once

#include "png/check/check_problems.h"

#include <string>

struct ReportStyle {
    bool json;
    bool strict;    // warnings make a file invalid
    bool quiet;     // nothing for a valid file
};

// Appends the report of the file at `path`, whose problems are `problems`, to `out`.
void write_check_report(std::string& out, const char* path, const ProblemList& problems,
                        const ReportStyle& style);
