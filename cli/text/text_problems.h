// Why a text chunk cannot be read, in English (N_(): translate it where it
// is shown): the words text's listing and the web page show alike.
#pragma once

#include "png/text_chunk.h"

// Why the text of a chunk with these fields cannot be decoded, or null when it can be.
const char* header_problem(TextHeaderStatus status, KeywordProblem keyword_problem);

// What is wrong with a keyword, or null for none.
const char* keyword_problem_text(KeywordProblem problem);

// Why a text stopped decoding (a status other than more and done).
const char* text_status_problem(TextStatus status);
