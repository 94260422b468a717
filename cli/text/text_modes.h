// The three ways `text` runs: listing, --get and edits. text.cpp checks the
// command line and chooses one; each lives in its own file.
#pragma once

#include "cli/command_table.h"

#include <string>
#include <vector>

// Lists the text chunks of each FILE (text_listing.cpp).
int list_texts(const std::vector<const char*>& files, const Options& options);

// Writes the value of the first text chunk of `file` whose keyword is
// `keyword` (Latin-1, as files hold it; `shown` as the user gave it)
// (text_listing.cpp).
int get_text(const char* file, const std::string& keyword, const char* shown, const Options& options);

// Applies the edits of the command line to each FILE (text_edit.cpp).
int edit_texts(const Invocation& invocation, const std::vector<const char*>& files);

// A KEYWORD from the command line as files hold it, in Latin-1. False after
// reporting the usage error when it is no keyword a text chunk may have.
bool keyword_from_argument(const char* argument, std::size_t length, std::string& latin1);
