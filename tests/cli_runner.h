// pngchunk-cli run the way a script runs it: the real program, its output
// and exit status compared byte for byte, and the files it leaves, from a
// table of cases.
//
// PNGCHUNK_CLI_PROGRAM names the program (default: this build's), run behind
// PNGCHUNK_RUNNER ("wine" for the Windows build, which speaks Shift_JIS with
// CR LF line ends when PNGCHUNK_TARGET is "windows").
#pragma once

#include "program_runner.h"
#include "test_files.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

std::string cli_program();

// Runs pngchunk-cli in `folder`, in English whatever the machine's locale.
RunResult run_cli(const std::vector<std::string>& args, const std::string& folder, const std::string& input = "",
                  bool pipe = false);

// A usage error: its line, then the pointer to the help (of `command` when
// the error is within one).
std::string usage_error(const std::string& text, const std::string& command = "");

// "pngchunk-cli: FILE: TEXT" and a line end.
std::string failure(const std::string& file, const std::string& text);

using Files = std::map<std::string, Bytes>;                     // a name ending in '/' is a folder
using Expected = std::map<std::string, std::optional<Bytes>>;  // nullopt: must not exist

struct CliCase {
    std::string name;
    Files files;
    std::vector<std::string> args;
    std::optional<std::string> out;  // UTF-8 text with LF (or raw bytes, see binary); nullopt: not checked
    std::string err = {};
    int status = 0;
    Expected after = {};             // files that change or appear; every other file must stay as it was
    std::string input = {};
    bool pipe = false;               // standard input is a pipe rather than a file
    bool binary = false;             // out is compared as it is, on every platform
    bool posix_only = false;
};

// Runs each case in a fresh folder (posix_only ones only on the host).
void run_cli_cases(const std::vector<CliCase>& cases);

// An expected file that must not exist.
extern const std::optional<Bytes> kAbsent;
