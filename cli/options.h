// pngchunk-cli's options: each one once, in a catalogue the subcommands pick
// from, and the values they give.
#pragma once

#include <cstdint>
#include <vector>

// One bit per option; a subcommand's row says which it takes.
enum OptionBit : std::uint32_t {
    kOptionJson = 1u << 0,
    kOptionForce = 1u << 1,
    kOptionOutput = 1u << 2,
    kOptionInPlace = 1u << 3,
    kOptionStrict = 1u << 4,
    kOptionQuiet = 1u << 5,
    kOptionRecursive = 1u << 6,
    kOptionJobs = 1u << 7,
    kOptionMaxSize = 1u << 8,
    kOptionAll = 1u << 9,
    kOptionKeep = 1u << 10,
    kOptionOnly = 1u << 11,
    kOptionDryRun = 1u << 12,
    kOptionAt = 1u << 13,
    kOptionGet = 1u << 14,
    kOptionSet = 1u << 15,
    kOptionSetFile = 1u << 16,
    kOptionDelete = 1u << 17,
    kOptionCompress = 1u << 18,
    kOptionItxt = 1u << 19,
    kOptionLang = 1u << 20,
    kOptionPreserveTime = 1u << 21,
    kOptionDropBad = 1u << 22,
    kOptionKeywords = 1u << 23,
};

// A text edit, in the order the command line gives them.
struct TextEditOption {
    enum Kind { set, set_file, remove } kind;
    const char* argument;  // KEYWORD=VALUE, KEYWORD=PATH or KEYWORD, as given
};

struct Options {
    std::uint32_t given = 0;       // the OptionBits that were given
    const char* output = nullptr;  // -o OUT; "-" is standard output
    unsigned jobs = 0;             // -j N; 0: one per processor
    std::uint64_t max_size = std::uint64_t{256} << 20;  // --max-size BYTES
    const char* at = nullptr;      // --at WHERE, as given
    const char* keep = nullptr;    // --keep TYPES, as given
    const char* only = nullptr;    // --only TYPES, as given
    const char* get = nullptr;     // --get KEYWORD
    const char* lang = nullptr;    // --lang TAG
    std::vector<TextEditOption> edits;   // --set, --set-file, --delete
    bool preserve_time = false;    // -p: the output keeps FILE's modification time

    bool has(OptionBit bit) const { return (given & bit) != 0; }
};

struct OptionInfo {
    OptionBit bit;
    const char* long_name;
    char short_name;      // 0: none
    const char* value;    // the value's name in the help, or null for a flag
    const char* help;     // N_() text
};

// Every option, in the order the help lists them.
extern const OptionInfo kOptionTable[];
extern const std::size_t kOptionTableSize;

// What follows the option on the command line, for the shell's completion:
// "none", "path" (a file name), "keyword-path" (KEYWORD=PATH) or "word".
const char* option_value_kind(const OptionInfo& info);

// Takes the value of option `bit` from `value` (null for a flag) into
// `options`. False, with the message in `problem`, when the value is not one
// the option takes.
bool take_option(OptionBit bit, const char* value, Options& options, const char*& problem);
