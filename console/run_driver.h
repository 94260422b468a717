// One run of the program, from the command line to the exit status.
#pragma once

// Gets the PNG file (first argument, or the open chooser), loads it, lists its
// chunks and runs the chosen operation. Returns the exit status: 0 on every
// quiet ending, 1 when an output the user named could not be written.
int run_program(int argc, char** argv);
