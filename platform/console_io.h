// The console: lines and prompts out, typed answers in.
//
// Output goes through one buffered stream and is flushed whenever the program
// is about to wait (an answer, a dialog), so a prompt is always on the screen
// while the program waits for it, and a long listing costs no system call per line.
//
// Answers come from one input stream, read the way scanf's "%d" and "%4s"
// read: leading white space, line ends included, is skipped, the token is
// taken, and everything after it stays for the next read.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets up the standard streams once at start: binary output on Windows, so the
// runtime never turns CR LF into CR CR LF; a large output buffer everywhere.
void prepare_console();

// This platform's line end: CR LF on Windows, LF elsewhere.
const char* line_end();

// `text` and a line end.
void write_line(const char* text);
// `text` with no line end; the answer is typed on the same line.
void write_prompt(const char* text);
// Raw bytes, for text that was already formatted with its line end.
void write_bytes(const char* bytes, std::size_t count);
// `text` and a line end on standard error.
void write_error_line(const char* text);
// Puts everything written so far on the screen. False when standard output
// cannot be written (a full disk, a closed stream): the dialogue cannot go
// on unseen, so every read of an answer then finds no answer, and the run
// asks output_failed() before it acts.
bool flush_output();
// True once a write to standard output has failed.
bool output_failed();

// "%d": an optional sign and decimal digits. A value beyond the signed 32-bit
// range is clamped to its nearest end. False when no number can be read
// (other text, or the end of the input); `value` is then unchanged.
bool read_number(std::int32_t& value);

// "%Ns" with N = capacity - 1: up to N bytes up to the next white space, and a
// terminating zero. False at the end of the input; `field` is then unchanged.
bool read_word(char* field, std::size_t capacity);

// Drops what a previous formatted answer left unread on its line, its line
// end included, so that leftover text is never taken as a file name. False
// when the input ends first.
bool discard_answer_line();

// Reads one typed path: first discards what a previous answer left unread on
// its line (so leftover text is never taken as a file name), then skips white
// space and line ends, and takes everything up to the next line end, without
// a CR before the LF. Texts longer than `capacity` - 1 bytes are read whole but
// reported with `too_long`. False at the end of the input before any path.
bool read_path_line(char* text, std::size_t capacity, bool& too_long);
