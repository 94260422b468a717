// pngchunk-cli's options: each one once, in a catalogue the subcommands pick
// from, and the values they give.
#pragma once

#include <cstdint>
#include <vector>

// One bit per option; a subcommand's row says which it takes.
enum OptionBit : std::uint64_t {
    kOptionJson = std::uint64_t{1} << 0,
    kOptionForce = std::uint64_t{1} << 1,
    kOptionOutput = std::uint64_t{1} << 2,
    kOptionInPlace = std::uint64_t{1} << 3,
    kOptionStrict = std::uint64_t{1} << 4,
    kOptionQuiet = std::uint64_t{1} << 5,
    kOptionRecursive = std::uint64_t{1} << 6,
    kOptionJobs = std::uint64_t{1} << 7,
    kOptionMaxSize = std::uint64_t{1} << 8,
    kOptionAll = std::uint64_t{1} << 9,
    kOptionKeep = std::uint64_t{1} << 10,
    kOptionOnly = std::uint64_t{1} << 11,
    kOptionDryRun = std::uint64_t{1} << 12,
    kOptionAt = std::uint64_t{1} << 13,
    kOptionGet = std::uint64_t{1} << 14,
    kOptionSet = std::uint64_t{1} << 15,
    kOptionSetFile = std::uint64_t{1} << 16,
    kOptionDelete = std::uint64_t{1} << 17,
    kOptionCompress = std::uint64_t{1} << 18,
    kOptionItxt = std::uint64_t{1} << 19,
    kOptionLang = std::uint64_t{1} << 20,
    kOptionVerbose = std::uint64_t{1} << 21,
    kOptionDpi = std::uint64_t{1} << 22,
    kOptionPpm = std::uint64_t{1} << 23,
    kOptionAspect = std::uint64_t{1} << 24,
    kOptionTime = std::uint64_t{1} << 25,
    kOptionGamma = std::uint64_t{1} << 26,
    kOptionSrgb = std::uint64_t{1} << 27,
    kOptionNoDpi = std::uint64_t{1} << 28,
    kOptionNoTime = std::uint64_t{1} << 29,
    kOptionNoGamma = std::uint64_t{1} << 30,
    kOptionNoSrgb = std::uint64_t{1} << 31,
    kOptionPreserveTime = std::uint64_t{1} << 32,
};

// A text edit, in the order the command line gives them.
struct TextEditOption {
    enum Kind { set, set_file, remove } kind;
    const char* argument;  // KEYWORD=VALUE, KEYWORD=PATH or KEYWORD, as given
};

struct Options {
    std::uint64_t given = 0;       // the OptionBits that were given
    const char* output = nullptr;  // -o OUT; "-" is standard output
    unsigned jobs = 0;             // -j N; 0: one per processor
    std::uint64_t max_size = std::uint64_t{256} << 20;  // --max-size BYTES
    const char* at = nullptr;      // --at WHERE, as given
    const char* keep = nullptr;    // --keep TYPES, as given
    const char* only = nullptr;    // --only TYPES, as given
    const char* get = nullptr;     // --get KEYWORD
    const char* lang = nullptr;    // --lang TAG
    std::vector<TextEditOption> edits;   // --set, --set-file, --delete
    // set's values, as given: --dpi, --ppm or --aspect (resolution), --time, --gamma, --srgb.
    const char* resolution = nullptr;
    const char* time = nullptr;
    const char* gamma = nullptr;
    const char* srgb = nullptr;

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
