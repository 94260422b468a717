// The lines pngchunk-cli writes on standard error, every one of them
// starting with "pngchunk-cli: ", and its exit statuses. A line shows the
// control characters of the names and arguments in it as '?', whatever
// standard error is, so that no name can send escape sequences to a
// terminal or start a line of its own.
#pragma once

#include "cli/messages.h"
#include "platform/stream_access.h"

#include <initializer_list>
#include <string>

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

extern const char kProgramName[];

// "pngchunk-cli: FILE: TEXT".
void report_failure(const char* file, const std::string& text);

// "pngchunk-cli: TEXT".
void report_error(const std::string& text);

// While one is set in a thread, that thread's lines for standard error are
// gathered here instead, each ended by '\n', so that a worker's lines can be
// shown in the order of the files rather than as they happen.
void capture_errors(std::string* lines);

// Writes lines gathered that way to standard error.
void write_captured_errors(const std::string& lines);

// A usage error: "pngchunk-cli: TEXT" and the line that points to the help
// (of `command` when one is given). Returns kExitUsage.
int report_usage(const std::string& text, const char* command = nullptr);

// How FILE and OUT are named in messages: as given, "-" as the stream it means.
std::string input_name(const char* path);
std::string output_name(const char* path);

// The message for a failed open: in the user's language for standard error,
// or in English, as JSON carries it whatever the language.
enum class Wording { user, english };
std::string failure_text(const StreamError& error, Wording wording = Wording::user);

// `english` in the given wording.
std::string worded(const char* english, Wording wording);

// The message for an output that could not be written.
std::string write_failure_text();
