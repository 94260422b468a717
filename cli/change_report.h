// The line that tells what an edit did to a file, or with -n would do:
// "FILE: removed 3 chunks (2 tEXt, 1 eXIf), 1234 bytes". It goes to standard
// output, or to standard error when the edited file itself goes to standard
// output, so that the report never ends up inside the PNG file.
#pragma once

#include "png/edit/edit_plan.h"

#include <string>

// "FILE: removed N chunks (TYPES), B bytes" for remove and strip, or "would
// remove" for a dry run; no line end.
std::string removal_line(const char* file, const EditPlan& plan, bool dry_run);

// Where the report of an edit written to `out_path` goes: true for standard
// error (the edit goes to standard output).
bool report_goes_to_errors(const char* out_path);

// Tells `line`: on standard output (gathered), or as a line of standard
// error when `to_errors`.
void tell_change(const std::string& line, bool to_errors);
