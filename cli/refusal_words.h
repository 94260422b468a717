// The words for why an edit does not go ahead, without saying them: the
// command line writes them on standard error (edit_refusals.h), the page
// shows them in both languages. Each is worded in the language translate()
// gives at the time of the call.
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

// How the command line ends after the refusal: kExitFailed for what the
// file lacks, kExitUsage for everything else.
enum class RefusalStatus : std::uint8_t { usage, failed };

struct RefusalText {
    std::vector<std::string> lines;  // one or more (invalid_result: one for each error)
    bool usage;                      // a usage error; otherwise each line is about the file
    RefusalStatus status;
    bool names_file = false;         // a usage error about the file: the command line puts its name first
};

// The words for `refusal`, one of `plan`'s refusals.
RefusalText refusal_text(const EditPlan& plan, const Refusal& refusal, const RefusalWords& words);
