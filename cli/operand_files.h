// The files a subcommand works on, from its FILE operands: each as given, or
// with -r a folder standing for the PNG files under it. check takes it, and
// so can any subcommand that works on many files (text -r, strip -r).
#pragma once

#include "platform/stream_access.h"

#include <functional>
#include <string>
#include <vector>

struct OperandFile {
    std::string path;
    StreamError error;  // why = none; or a folder met under -r that could not be read
};

// The operands in the order given. With `recursive`, an operand that is a
// folder stands for every file under it whose name ends in ".png" (in any
// case), sorted by whole path, byte by byte; symbolic links to folders are
// not entered (one named as an operand is), links to files are taken. A
// folder that cannot be read is listed with its error, in its sorted place.
// Without `recursive`, and for "-", the operands are taken as they are.
std::vector<OperandFile> list_operand_files(const std::vector<const char*>& operands, bool recursive);

// The files an editor works on: each file once, at its first mention,
// however many names lead to it (the same name twice, a link, a folder of
// -r reaching it again), compared by device and number. Names that lead to
// no regular file (missing, standard input, a folder that could not be
// read) stay as they are, to be reported.
std::vector<OperandFile> each_file_once(const std::vector<OperandFile>& files);
std::vector<const char*> each_file_once(const std::vector<const char*>& paths);

// True for a name ending in ".png" in any case.
bool has_png_name(const std::string& name);

// How an editor's work on one file ended.
enum class FileOutcome { done, failed, refused };

// Runs `job(path, text)` on each of `files`, up to `jobs` at a time, and
// prints each file's `text` on standard output and its errors on standard
// error in the order of the files (cli/parallel.h); a file that could not be
// listed is reported in its place. The exit status: kExitUsage when a file
// was refused, else kExitFailed when one failed, else kExitDone.
int run_file_jobs(const std::vector<OperandFile>& files, unsigned jobs,
                  const std::function<FileOutcome(const char* path, std::string& text)>& job);
