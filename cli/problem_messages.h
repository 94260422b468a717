// The message of each problem check finds, in the user's language: the
// words pngchunk-cli's check report and the web page show for the same code.
#pragma once

#include "png/check/check_problems.h"

#include <string>

// The problem's message, in the user's language, without where it is.
std::string problem_message(const Problem& problem);
