// The one line on standard error that every failure prints.
#pragma once

#include "platform/stream_access.h"

// Exit statuses.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// "pngchunk-cli: FILE: TEXTDETAIL".
void report_failure(const char* file, const char* text, const char* detail = "");

// How FILE and OUT are named in messages: as given, "-" as the stream it means.
const char* input_name(const char* path);
const char* output_name(const char* path);

// "pngchunk-cli: TEXTDETAIL" and the line that points to --help. Returns kExitUsage.
int report_usage(const char* text, const char* detail = "");

const char* failure_text(StreamFailure why);
