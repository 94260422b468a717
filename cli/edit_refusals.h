// Telling why an edit does not go ahead: the first refusal of its plan
// (png/edit/edit_plan.h) that --force does not lift, in the words of the
// subcommand that asked, on standard error.
#pragma once

#include "png/edit/edit_plan.h"

#include <string>
#include <vector>

// What a subcommand's words need beyond the refusal.
struct RefusalWords {
    const char* command;                   // for the usage line: "insert"
    const char* type_text = nullptr;       // the type as the user gave it, when it was
    const char* at_text = nullptr;         // insert: --at as given
    std::vector<const char*> operands;     // by the refusal's operand: remove's CHUNK, text's KEYWORD as given
    bool compress = false;                 // text: --compress was given
};

// Tells why `plan` stops for `file` (`force`: --force was given) and returns
// the exit status: kExitUsage for what --force lifts and for places that
// do not exist, kExitFailed for what the file lacks. kExitDone when nothing stops it.
int report_refusal(const char* file, const EditPlan& plan, bool force, const RefusalWords& words);

// Tells why a plan could not be made (not a PNG file, a read error...) and
// returns kExitFailed.
int report_plan_failure(const char* file, PlanResult result);
