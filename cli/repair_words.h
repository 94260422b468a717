// repair's report in words: where each mend is and what it did, as
// pngchunk-cli's lines and the page's both say it.
#pragma once

#include "png/check/check_problems.h"
#include "png/edit/repair_plan.h"

#include <string>

// "chunk N TYPE at offset X", or "at offset X" where no chunk is named.
std::string repair_location(const RepairItem& at);
std::string repair_message(const Repair& repair);
std::string unrepaired_message(const Unrepaired& unrepaired);

// Where a problem check still finds is, as a mend's place.
RepairItem problem_item(const Problem& problem);
// Its location, or empty for a problem with no offset.
std::string problem_location(const Problem& problem);
