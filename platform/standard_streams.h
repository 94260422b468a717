// The standard streams as the program found them at its start.
#pragma once

// Call first thing in main. A standard stream (0, 1 or 2) that was closed is
// opened on the null device, so that no file the program opens later takes
// its number and is read or written by mistake, and remembered as closed:
// reading a closed standard input, or writing a closed standard output, is
// then a failure, as it is for cat. Also remembers how the program was
// started to take SIGPIPE (see end_if_reader_gone).
void guard_standard_streams();

// Call when a write to standard output failed. Where the reader of the pipe
// went away and the program was started with SIGPIPE at its default action,
// the program ends by that signal, quietly, as a filter does (a replacement
// under way completes first, and no temporary file is left), whether or not
// the file layer had the signal ignored for an output at that moment.
// Otherwise (SIGPIPE ignored or blocked by whoever started the program,
// another failure, Windows, which has no such signal) it returns, and the
// failure is reported as any other.
void end_if_reader_gone();

bool standard_input_was_closed();
bool standard_output_was_closed();

// True when the stream is a terminal (a console on Windows).
bool standard_input_is_terminal();
bool standard_output_is_terminal();
bool standard_error_is_terminal();

// True when `path` names the pipe or regular file that standard output is
// (/dev/stdout, /dev/fd/1, or the very file it was sent to), so that what
// is written there and to standard output would mix.
bool names_standard_output(const char* path);

// Closes standard output at the end of the run, so that a failure the system
// reports only then (a network file system) is seen. False with the system's
// code when it reported one.
bool close_standard_output(int& code);
