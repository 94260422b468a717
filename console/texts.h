// Every text the program shows, in one place, without line ends.
//
// The source holds them once, in UTF-8. The Windows build compiles this file
// with the execution character set CP932, so there the same literals become
// the Shift_JIS bytes that the Windows console and dialogs expect.
#pragma once

#include "platform/file_choosers.h"

extern const char kTextSelectPng[];          // title: select the PNG file
extern const char kTextSelectOperation[];    // prompt: 1 insert, 2 extract
extern const char kTextSelectInsertFile[];   // title: select the file to insert
extern const char kTextEnterChunkName[];     // prompt: name of the chunk to insert
extern const char kTextEnterSaveName[];      // title: name of the PNG file to save
extern const char kTextSelectChunk[];        // prompt: number of the chunk to extract
extern const char kTextEnterOutputName[];    // title: name of the extracted data's file
extern const char kTextWriteFailed[];        // error: the output could not be written
extern const char kTextOutputFailed[];       // error: standard output could not be written
extern const char* const kTextUsage[];       // lines of --help, ended by a null

extern const char png_filter_text[];
extern const char all_files_filter_text[];
extern const FilterList png_filter;        // PNG files (*.png)
extern const FilterList all_files_filter;  // all files (*.*)
