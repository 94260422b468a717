// The outputs open at once on Windows, so that Ctrl-C or closing the console
// window removes their temporary files instead of leaving them behind. The
// handler runs in a thread of its own: whoever takes a pending temporary
// output's handle out of its slot (an atomic exchange) closes it.
#pragma once

#include "platform/file_access.h"

#include <windows.h>

// Takes a slot for a new output. False when every slot is taken.
bool take_output_slot(FileHolder& holder);

// The holder's output is the temporary file `temp_path`, open as `handle`.
void register_pending_temp(FileHolder& holder, const char* temp_path, HANDLE handle);

// The holder's temporary file is gone (published or removed).
void forget_pending_temp(FileHolder& holder);

// Takes `file` out of its slot if it is a pending temporary output's handle,
// so that the handler cannot close it a second time; call before closing it.
void take_pending_handle(HANDLE file);
