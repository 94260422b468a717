// The command line of pngchunk-cli: a subcommand first, then its options and
// arguments in any order (getopt_long), "--" ending the options.
#pragma once

#include <cstdint>
#include <vector>

enum class Subcommand { list, extract, insert, remove };

// A chunk as the user names it: its number in the listing, or the first chunk
// of a type.
struct ChunkChoice {
    bool by_number;
    std::uint64_t number;
    std::uint8_t type[4];
};

struct Arguments {
    Subcommand command;
    bool json;                        // list --json
    bool force;                       // insert, remove
    const char* output;               // -o OUT; nullptr when not given; "-" is standard output
    std::vector<const char*> files;   // list: every FILE; otherwise the one FILE ("-": standard input)
    ChunkChoice chunk;                // extract, remove
    const char* chunk_text;           // CHUNK as given
    std::uint8_t type[4];             // insert
    const char* data;                 // insert: DATA, or "-" for standard input
};

enum class ParseResult { run, help, version, usage_error };

// Fills `args` from the command line. Usage errors are reported here, on
// standard error, and give usage_error.
ParseResult parse_arguments(int argc, char** argv, Arguments& args);

// True for "-", the name of standard input and output.
bool is_standard_stream(const char* name);
