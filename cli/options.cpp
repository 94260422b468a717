/*
 * Holds the catalogue of options, with their names, value names and help texts, and turns a given
 * value into Options fields. take_option records every option in `given`, then handles the ones
 * that carry a value. Counts and sizes are checked and converted, other values are kept as the
 * given pointers, and text edits are appended in command-line order. read_count and read_size
 * accept only plain digits, with a known unit for a size, and refuse any result above 2^64 - 1.
 */
#include "cli/options.h"

#include "cli/messages.h"

#include <cctype>
#include <cstring>
#include <string>

// Options that mean the same wherever they are taken share one row; what an
// option does for a particular subcommand is that subcommand's help.
const OptionInfo kOptionTable[] = {
    {kOptionOutput, "output", 'o', "OUT", N_("write to OUT ('-' is standard output)")},
    {kOptionInPlace, "in-place", 'i', nullptr, N_("replace each FILE, whole or not at all")},
    {kOptionJson, "json", 0, nullptr, N_("one JSON object per file and line (UTF-8)")},
    {kOptionAll, "all", 0, nullptr, N_("a TYPE stands for every chunk of that type")},
    {kOptionAt, "at", 0, "WHERE", N_("where the new chunk goes: auto, end, idat or N")},
    {kOptionKeep, "keep", 0, "TYPES", N_("keep these chunk types too (comma-separated)")},
    {kOptionOnly, "only", 0, "TYPES", N_("remove these chunk types and nothing else")},
    {kOptionDryRun, "dry-run", 'n', nullptr, N_("say what would change, change nothing")},
    {kOptionGet, "get", 0, "KEYWORD", N_("print the value of KEYWORD")},
    {kOptionSet, "set", 0, "KEYWORD=VALUE", N_("set KEYWORD to VALUE")},
    {kOptionSetFile, "set-file", 0, "KEYWORD=PATH",
     N_("set KEYWORD to the contents of PATH ('-' is standard input)")},
    {kOptionDelete, "delete", 0, "KEYWORD", N_("remove every text chunk with KEYWORD")},
    {kOptionCompress, "compress", 0, nullptr, N_("compress the new text chunks")},
    {kOptionItxt, "itxt", 0, nullptr, N_("write the new text chunks as iTXt")},
    {kOptionLang, "lang", 0, "TAG", N_("language tag of the new text chunks (iTXt)")},
    {kOptionVerbose, "verbose", 'v', nullptr, N_("add what each known chunk says")},
    {kOptionDpi, "dpi", 0, "X[xY]", N_("resolution in dots per inch (pHYs)")},
    {kOptionPpm, "ppm", 0, "X[xY]", N_("resolution in pixels per metre (pHYs)")},
    {kOptionAspect, "aspect", 0, "X:Y", N_("pixel aspect ratio, no physical size (pHYs)")},
    {kOptionTime, "time", 0, "TIME", N_("last change: now or YYYY-MM-DDTHH:MM:SS[+HH:MM] (tIME)")},
    {kOptionGamma, "gamma", 0, "G", N_("gamma: 2.2 as the display's exponent, 0.45455 as stored (gAMA)")},
    {kOptionSrgb, "srgb", 0, "INTENT", N_("sRGB: perceptual, relative, saturation or absolute")},
    {kOptionNoDpi, "no-dpi", 0, nullptr, N_("remove the resolution (pHYs)")},
    {kOptionNoTime, "no-time", 0, nullptr, N_("remove the time of the last change (tIME)")},
    {kOptionNoGamma, "no-gamma", 0, nullptr, N_("remove the gamma (gAMA)")},
    {kOptionNoSrgb, "no-srgb", 0, nullptr, N_("remove the sRGB chunk")},
    {kOptionPreserveTime, "preserve-time", 'p', nullptr,
     N_("give the output FILE's modification and access times (as cp -p)")},
    {kOptionStrict, "strict", 0, nullptr, N_("warnings also make a file invalid")},
    {kOptionQuiet, "quiet", 'q', nullptr, N_("print only the files that need attention")},
    {kOptionRecursive, "recursive", 'r', nullptr,
     N_("a folder stands for every .png file under it")},
    {kOptionJobs, "jobs", 'j', "N", N_("work on N files at once (default: one per processor)")},
    {kOptionMaxSize, "max-size", 0, "BYTES",
     N_("decompress at most BYTES of a chunk (such as 64M or 1GiB; default: 256MiB)")},
    {kOptionForce, "force", 0, nullptr, N_("do what the rules of PNG would refuse")},
};

// Derived from the table, so adding a row needs no other change.
const std::size_t kOptionTableSize = sizeof kOptionTable / sizeof kOptionTable[0];

// Output gives "path", set-file gives "keyword-path", and every other option with a value gives
// "word".
const char* option_value_kind(const OptionInfo& info)
{
    if (info.value == nullptr)
        return "none";
    if (info.bit == kOptionOutput)
        return "path";
    if (info.bit == kOptionSetFile)
        return "keyword-path";
    return "word";
}

namespace {

// Decimal digits only, at most 2^64 - 1.
bool read_count(const char* text, std::uint64_t& value)
{
    // An empty text is no number.
    if (*text == '\0')
        return false;
    value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(*c - '0');
        // value * 10 + digit stays within UINT64_MAX exactly when value <= (UINT64_MAX - digit) /
        // 10. With value 1844674407370955161, digit 5 is accepted and reaches UINT64_MAX, while
        // digit 6 is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// A size as people write it: digits, then nothing (bytes), K, M or G, or
// KiB, MiB or GiB (1024s), or KB, MB or GB (1000s); letters in any case.
// At most 2^64 - 1 bytes.
bool read_size(const char* text, std::uint64_t& value)
{
    const char* unit = text;
    // The leading digits are split from the unit: "64M" gives digits "64" and unit "M". A text
    // with no digits, such as "M", fails in read_count.
    while (*unit >= '0' && *unit <= '9')
        ++unit;
    const std::string digits(text, unit);
    if (!read_count(digits.c_str(), value))
        return false;
    struct Unit {
        const char* name;
        std::uint64_t bytes;
    };
    // The empty name stands for no unit, that is, bytes.
    static const Unit kUnits[] = {
        {"", 1},
        {"k", 1u << 10}, {"kib", 1u << 10}, {"kb", 1000},
        {"m", 1u << 20}, {"mib", 1u << 20}, {"mb", 1000 * 1000},
        {"g", 1u << 30}, {"gib", 1u << 30}, {"gb", 1000 * 1000 * 1000},
    };
    std::string name;
    // Lowercased so that "MiB", "MIB" and "mib" all match.
    for (const char* c = unit; *c != '\0'; ++c)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    for (const Unit& u : kUnits) {
        if (name != u.name)
            continue;
        // The multiplication is refused when it would pass 2^64 - 1. "64M" gives 64 * 1048576 =
        // 67108864.
        if (value > UINT64_MAX / u.bytes)
            return false;
        value *= u.bytes;
        return true;
    }
    // An unknown unit, such as "T", or a space before the unit, refuses the size.
    return false;
}

}  // namespace

bool take_option(OptionBit bit, const char* value, Options& options, const char*& problem)
{
    // The bit is set before the value is checked, so it is set even when false is returned.
    options.given |= bit;
    switch (bit) {
    case kOptionOutput:
        options.output = value;
        break;
    case kOptionJobs: {
        // More workers than this only costs memory.
        constexpr std::uint64_t kMostJobs = 256;
        std::uint64_t jobs = 0;
        // Zero is refused because 0 in Options.jobs already means one per processor.
        if (!read_count(value, jobs) || jobs == 0 || jobs > kMostJobs) {
            // The N_() text stays untranslated here; the caller translates it where it is shown.
            problem = N_("-j takes a number of files from 1 to 256");
            return false;
        }
        options.jobs = static_cast<unsigned>(jobs);
        break;
    }
    case kOptionMaxSize:
        if (!read_size(value, options.max_size)) {
            problem = N_("--max-size takes a size in bytes, such as 1048576, 64M or 1GiB");
            return false;
        }
        break;
    case kOptionAt:
        options.at = value;
        break;
    case kOptionKeep:
        options.keep = value;
        break;
    case kOptionOnly:
        options.only = value;
        break;
    case kOptionGet:
        options.get = value;
        break;
    case kOptionLang:
        options.lang = value;
        break;
    case kOptionSet:
        // Each edit is appended, so several edits keep the order they were given in.
        options.edits.push_back(TextEditOption{TextEditOption::set, value});
        break;
    case kOptionSetFile:
        options.edits.push_back(TextEditOption{TextEditOption::set_file, value});
        break;
    case kOptionDelete:
        options.edits.push_back(TextEditOption{TextEditOption::remove, value});
        break;
    case kOptionDpi:
    case kOptionPpm:
    case kOptionAspect:
        // --dpi, --ppm and --aspect share one field, and the last one given sets it. The bits in
        // `given` tell which were given.
        options.resolution = value;
        break;
    case kOptionTime:
        options.time = value;
        break;
    case kOptionGamma:
        options.gamma = value;
        break;
    case kOptionSrgb:
        options.srgb = value;
        break;
    default:
        break;  // a flag: being given is all it says
    }
    return true;
}
