// Line editing for the path prompts when a person is at a terminal: libedit
// with the usual keys, Tab completion of file and folder names, and the paths
// typed earlier in this run as history.
#pragma once

#include <cstddef>

// True when standard input and output are both a terminal: the prompts are
// then read with line editing, and they say why they ask again.
bool at_terminal();

// What "~" stands for: $HOME, or else the user's entry in the password
// database; null when neither names a folder.
const char* home_folder();

// Shows `prompt` and reads one edited line. Whatever an earlier formatted
// answer left on its line is dropped first. False when the input ends (Ctrl-D
// on an empty line). A line longer than `capacity` - 1 bytes is reported with
// `too_long` and an empty `text`. Each non-empty line joins the history.
bool edit_line(const char* prompt, char* text, std::size_t capacity, bool& too_long);
