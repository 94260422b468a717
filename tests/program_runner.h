// Runs the real pngchunk program the way a user does: arguments, typed
// answers on standard input, and its output captured byte for byte.
//
// PNGCHUNK_PROGRAM names the program to run and PNGCHUNK_RUNNER an optional
// command in front of it ("wine" for the Windows build); PNGCHUNK_TARGET is
// "windows" when the program speaks Shift_JIS with CR LF line ends.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;    // exit status, or -1 when it did not exit normally
    int signal = 0;     // the signal that ended it, or 0
    bool timed_out = false;
    long max_rss_kib = 0;   // peak resident memory of the program (wait4), in KiB
};

struct RunOptions {
    std::string folder;                // working folder
    long file_size_limit = -1;         // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
    bool keep_sigxfsz = false;         // leave SIGXFSZ at its default action with the limit
    long cpu_seconds_limit = -1;       // RLIMIT_CPU: a bound on work, for what must not grow out of proportion
    std::vector<int> ignored_signals;  // started with these ignored, as nohup or `&` do
    int fd3 = -1;                      // given to the program as its descriptor 3
    int timeout_seconds = 120;
    std::string program;               // runs this instead of PNGCHUNK_PROGRAM when not empty
    bool input_from_pipe = false;      // standard input is a pipe, not a file
    int input_fd = -1;                 // standard input from this descriptor instead of `input`
    int output_fd = -1;                // standard output to this descriptor, not captured
    // Set in the program's environment: "NAME=VALUE", or "NAME" to remove it.
    std::vector<std::string> environment;
    std::string output_path;           // standard output goes here (as /dev/full) instead of being kept
    bool close_input = false;          // started with standard input closed
    bool close_output = false;         // started with standard output closed
};

RunResult run_program(const std::vector<std::string>& args, const std::string& input,
                      const RunOptions& options);

// The same in two halves, for tests that act while the program runs.
struct StartedProgram {
    int pid = -1;
    std::string io_folder;  // holds its input and captured output
    int timeout_seconds = 120;
};
StartedProgram start_program(const std::vector<std::string>& args, const std::string& input,
                             const RunOptions& options);
RunResult finish_program(const StartedProgram& program);

bool target_is_windows();

// True when the programs under test are built with the sanitizers: these
// tests built so, or PNGCHUNK_SANITIZED_PROGRAMS set, as the test script
// does to run the release build's tests on the sanitizer build's programs.
// Their memory is then no measure of the program's, and each start is slow.
bool programs_are_sanitized();

// A relative path as the program joins it: '\' between folders on Windows.
std::string native(std::string path);

// The program's console form of a dialogue written in UTF-8 with LF line ends:
// unchanged on POSIX, Shift_JIS with CR LF for the Windows build.
std::string console_text(const std::string& utf8);

// Runs another command in `folder` and returns what it printed (both streams).
std::string command_output_in(const std::string& folder, const std::vector<std::string>& command);
