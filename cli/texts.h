// Every text pngchunk-cli shows, in one place, without line ends.
//
// Written once, in UTF-8; the Windows build compiles texts.cpp with the
// execution character set CP932, so there they are Shift_JIS.
#pragma once

extern const char kCliName[];             // "pngchunk-cli", the start of every error line
extern const char kCliHelp[];             // the whole help, lines separated by '\n'
extern const char kCliSeeHelp[];          // the line after a usage error
extern const char kCliStandardInput[];    // how standard input is named in messages
extern const char kCliStandardOutput[];   // how standard output is named in messages

// Usage errors; the argument concerned follows where the text ends in ": ".
extern const char kCliMissingSubcommand[];
extern const char kCliUnknownSubcommand[];
extern const char kCliUnknownOption[];
extern const char kCliMissingOptionValue[];
extern const char kCliMissingArguments[];
extern const char kCliExtraArgument[];
extern const char kCliMissingOutput[];
extern const char kCliStdinTwice[];
extern const char kCliBadChunk[];
extern const char kCliTypeNotFourBytes[];
extern const char kCliTypeNotLetters[];
extern const char kCliTypeCritical[];
extern const char kCliTypeReserved[];
extern const char kCliRemoveCritical[];

// Failures of a file.
extern const char kCliNotFound[];
extern const char kCliNoPermission[];
extern const char kCliIsFolder[];
extern const char kCliLocked[];
extern const char kCliReadFailed[];
extern const char kCliNotPng[];
extern const char kCliNoSuchChunk[];
extern const char kCliDataTooLarge[];
extern const char kCliWriteFailed[];

// The listing.
extern const char kCliListHeading[];      // the column heads
extern const char kCliListStopPrefix[];   // "the walk stopped at offset " N ...
extern const char kCliListStopMiddle[];   // ...", " M ...
extern const char kCliListStopSuffix[];   // ..." bytes are in no chunk"
