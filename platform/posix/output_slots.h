// The outputs open at once, and what keeps a signal from leaving one behind
// or cutting a replacement in two. Every output holds a slot while it is
// open; the first quiets SIGPIPE and SIGXFSZ, so that a reader that went
// away or a file-size limit shows as a failed write. While a named temporary
// output exists, the terminating signals still at their default action remove
// it before the process dies; from the start of a commit to its end they
// wait, so that a replacement that has begun either completes or never starts.
#pragma once

#include "platform/file_access.h"

#include <signal.h>

// Blocks the terminating signals in this thread for its lifetime.
struct SignalBlock {
    sigset_t saved;
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;
};

// Takes a slot for a new output. False when every slot is taken.
bool take_output_slot(FileHolder& holder);

// The holder's output now has a name, `temp_path`, to remove if a signal
// ends the process. Call with the terminating signals blocked.
void register_pending_temp(FileHolder& holder, const char* temp_path);

// The holder's temporary name is gone (published or removed). Call with the
// terminating signals blocked.
void forget_pending_temp(FileHolder& holder);

// Gives the slot back.
void release_output_slot(FileHolder& holder);

// A commit, called with the terminating signals blocked: begin_commit says
// whether it may go on (false once a terminating signal arrived: nothing is
// then published), end_commit ends it however it went.
bool begin_commit();
void end_commit();

// Call once the signals are unblocked after a commit: a terminating signal
// that arrived during the commits ends the process now that the last is over.
void end_if_signalled();
