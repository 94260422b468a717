// The output of an edit plan (png/edit/edit_plan.h), written: the runs of
// the original copied from FILE (inside the kernel where the system can), the
// new chunks from the plan, and insert's DATA framed as it streams in. What
// every editor writes with; what they decide is the plan's.
#pragma once

#include "cli/operand_files.h"
#include "platform/stream_access.h"
#include "png/edit/edit_plan.h"

#include <functional>

// Writes the output of `plan` for `input` to `out`; `data` is insert's DATA
// (null for the other editors). False when reading or writing failed.
bool write_edit(OutputStream out, InputStream& input, const EditPlan& plan, InputStream* data);

// Writes the output of `plan` for `input` to the file `path` ("-": standard
// output), whole or not at all (cli/output_file.h); with `keep_times` (-p) it
// gets the input's times. False, said on standard error, when it failed.
bool write_plan_to(const char* path, InputStream& input, const EditPlan& plan, bool keep_times);

// How an editor takes each FILE.
struct EditRun {
    const char* command;           // for a refusal's usage line: "strip"
    const char* output = nullptr;  // -o OUT, or null for -i
    bool force = false;            // --force
    bool dry_run = false;          // -n
    bool preserve_time = false;    // -p
};

// Opens `file`, makes its plan with `make_plan`, tells why it is refused or
// cannot be planned, and writes the output unless it is a dry run or nothing
// changes in place. The plan stays in `plan` for the editor's report.
FileOutcome edit_file(const char* file, const EditRun& run,
                      const std::function<PlanResult(const ChunkSource&, EditPlan&)>& make_plan, EditPlan& plan);
