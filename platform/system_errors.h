// The system's own reasons for a failure, as its error codes and texts.
#pragma once

#include <cstddef>

// The error code the last failed system call of this thread left (errno,
// GetLastError). Read it right after the failure, before any other call.
int last_system_error();

// The system's text for `code`, without a line end, into `text`.
void describe_system_error(int code, char* text, std::size_t capacity);

// The code for a stream that is closed (EBADF; ERROR_INVALID_HANDLE).
int closed_stream_error();
