// Telling why an edit does not go ahead: the first refusal of its plan
// (png/edit/edit_plan.h) that --force does not lift, in the words of the
// subcommand that asked, on standard error.
#pragma once

#include "cli/refusal_words.h"
#include "png/edit/edit_plan.h"

// Tells why `plan` stops for `file` (`force`: --force was given) and returns
// the exit status: kExitUsage for what --force lifts and for places that
// do not exist, kExitFailed for what the file lacks. kExitDone when nothing stops it.
int report_refusal(const char* file, const EditPlan& plan, bool force, const RefusalWords& words);

// Tells why a plan could not be made (not a PNG file, a read error...) and
// returns kExitFailed.
int report_plan_failure(const char* file, PlanResult result);
