// The output of an edit plan (png/edit/edit_plan.h), written: the runs of
// the original copied from FILE (inside the kernel where the system can), the
// new chunks from the plan, and insert's DATA framed as it streams in. What
// every editor writes with; what they decide is the plan's.
#pragma once

#include "platform/stream_access.h"
#include "png/edit/edit_plan.h"

// Writes the output of `plan` for `input` to `out`; `data` is insert's DATA
// (null for the other editors). False when reading or writing failed.
bool write_edit(OutputStream out, InputStream& input, const EditPlan& plan, InputStream* data);

// Writes the output of `plan` for `input` to the file `path` ("-": standard
// output), whole or not at all (cli/output_file.h); with `keep_times` (-p) it
// gets the input's times. False, said on standard error, when it failed.
bool write_plan_to(const char* path, InputStream& input, const EditPlan& plan, bool keep_times);
