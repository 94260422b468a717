// What a replacement keeps of the file it replaces on Windows: who may open it.
#pragma once

#include <windows.h>

// Gives the new file `to` the access control list of the file `from` it
// replaces, inherited entries inherited again, so that the replacement is open
// to exactly whom the file was. False when it cannot be read or set.
bool copy_access(HANDLE from, HANDLE to);
