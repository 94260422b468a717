// pngchunk-cli run in the test's own process, so that a test can put a fault
// seam (platform/file_faults.h) in the way of a real run.
#pragma once

#include <string>
#include <vector>

// Runs pngchunk-cli with `args` (without the program's name); its exit
// status, or -1 when the command line is not one that runs a subcommand.
int run_cli_in_process(std::vector<std::string> args);
