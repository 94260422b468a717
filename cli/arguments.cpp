#include "cli/arguments.h"

#include "cli/report.h"
#include "cli/texts.h"

#include <getopt.h>

#include <cstring>

namespace {

enum OptionCode { kOutput = 'o', kHelp = 'h', kJson = 1000, kForce };

struct SubcommandName {
    const char* name;
    Subcommand command;
};

const SubcommandName kSubcommands[] = {{"list", Subcommand::list},
                                       {"extract", Subcommand::extract},
                                       {"insert", Subcommand::insert},
                                       {"remove", Subcommand::remove}};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool all_digits(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (!is_digit(*text))
            return false;
    return true;
}

bool is_ascii_letter(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Digits only: a number, refused when it passes 2^64 - 1. A sign and digits:
// refused. Four bytes of anything else: a type.
bool parse_chunk_choice(const char* text, ChunkChoice& choice)
{
    if (all_digits(text)) {
        std::uint64_t value = 0;
        for (const char* c = text; *c != '\0'; ++c) {
            const auto digit = static_cast<std::uint64_t>(*c - '0');
            if (value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        choice.by_number = true;
        choice.number = value;
        return true;
    }
    if ((text[0] == '+' || text[0] == '-') && all_digits(text + 1))
        return false;
    if (std::strlen(text) != 4)
        return false;
    choice.by_number = false;
    std::memcpy(choice.type, text, 4);
    return true;
}

// The rules a new chunk's type must meet for decoders to keep the image; the
// text of the first one it breaks, or nullptr.
const char* type_rule_broken(const std::uint8_t type[4])
{
    for (int i = 0; i < 4; ++i)
        if (!is_ascii_letter(type[i]))
            return kCliTypeNotLetters;
    if (type[0] < 'a')
        return kCliTypeCritical;  // uppercase: critical, refused by decoders that do not know it
    if (type[2] >= 'a')
        return kCliTypeReserved;
    return nullptr;
}

// The operands each subcommand takes, at least and at most.
void operand_counts(Subcommand command, std::size_t& least, std::size_t& most)
{
    switch (command) {
    case Subcommand::list:
        least = 1;
        most = SIZE_MAX;
        break;
    case Subcommand::insert:
        least = 2;
        most = 3;
        break;
    default:
        least = 2;
        most = 2;
        break;
    }
}

ParseResult usage(const char* text, const char* detail = "")
{
    report_usage(text, detail);
    return ParseResult::usage_error;
}

// Checks the operands once the options are read and puts them in place.
ParseResult take_operands(Arguments& args, const std::vector<char*>& operands)
{
    const std::size_t count = operands.size();
    std::size_t least = 0;
    std::size_t most = 0;
    operand_counts(args.command, least, most);
    if (count < least)
        return usage(kCliMissingArguments);
    if (count > most)
        return usage(kCliExtraArgument, operands[most]);

    int standard_inputs = 0;
    if (args.command == Subcommand::list) {
        for (std::size_t i = 0; i < count; ++i) {
            args.files.push_back(operands[i]);
            standard_inputs += is_standard_stream(operands[i]) ? 1 : 0;
        }
        return standard_inputs > 1 ? usage(kCliStdinTwice) : ParseResult::run;
    }
    args.files.push_back(operands[0]);
    if (args.command == Subcommand::insert) {
        const char* type = operands[1];
        if (std::strlen(type) != 4)
            return usage(kCliTypeNotFourBytes, type);
        std::memcpy(args.type, type, 4);
        const char* broken = type_rule_broken(args.type);
        if (broken != nullptr && !args.force)
            return usage(broken, type);
        args.data = count == 3 ? operands[2] : "-";
        if (is_standard_stream(args.files[0]) && is_standard_stream(args.data))
            return usage(kCliStdinTwice);
    } else if (!parse_chunk_choice(operands[1], args.chunk)) {
        return usage(kCliBadChunk, operands[1]);
    } else {
        args.chunk_text = operands[1];
    }
    if (args.command != Subcommand::extract && args.output == nullptr)
        return usage(kCliMissingOutput);
    return ParseResult::run;
}

// The option getopt_long just refused: a short one by its letter (it may
// stand inside a group such as -hx), a long one as written.
const char* option_named(char** sub_argv)
{
    static char short_text[3] = {'-', '?', '\0'};
    if (optopt != 0) {
        short_text[1] = static_cast<char>(optopt);
        return short_text;
    }
    return sub_argv[optind - 1];
}

}  // namespace

bool is_standard_stream(const char* name)
{
    return std::strcmp(name, "-") == 0;
}

ParseResult parse_arguments(int argc, char** argv, Arguments& args)
{
    args.command = Subcommand::list;
    args.json = false;
    args.force = false;
    args.output = nullptr;
    args.files.clear();
    args.chunk = ChunkChoice{true, 0, {0, 0, 0, 0}};
    std::memset(args.type, 0, sizeof args.type);
    args.chunk_text = "";
    args.data = nullptr;

    if (argc < 2)
        return usage(kCliMissingSubcommand);
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        return ParseResult::help;
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0)
        return ParseResult::version;
    if (first[0] == '-')
        return usage(kCliUnknownOption, first);
    bool known = false;
    for (const SubcommandName& s : kSubcommands)
        if (std::strcmp(first, s.name) == 0) {
            args.command = s.command;
            known = true;
        }
    if (!known)
        return usage(kCliUnknownSubcommand, first);

    // Each subcommand knows only its own options: --json elsewhere is unknown.
    const bool list = args.command == Subcommand::list;
    const bool writes = args.command != Subcommand::list;
    const bool forces = args.command == Subcommand::insert || args.command == Subcommand::remove;
    option options[5] = {};
    int n = 0;
    options[n++] = {"help", no_argument, nullptr, kHelp};
    if (list)
        options[n++] = {"json", no_argument, nullptr, kJson};
    if (writes)
        options[n++] = {"output", required_argument, nullptr, kOutput};
    if (forces)
        options[n++] = {"force", no_argument, nullptr, kForce};
    // The leading '-' hands over the operands in place, in order, so options
    // may follow them even where POSIXLY_CORRECT is set; ':' reports a
    // missing value apart from an unknown option.
    const char* short_options = writes ? "-:ho:" : "-:h";

    // getopt_long sees the subcommand as the program name; "--" ends the options.
    const int sub_argc = argc - 1;
    char** sub_argv = argv + 1;
    opterr = 0;
    optind = 1;
    bool help = false;
    std::vector<char*> operands;
    for (;;) {
        const int c = getopt_long(sub_argc, sub_argv, short_options, options, nullptr);
        if (c == -1)
            break;
        switch (c) {
        case 1:
            operands.push_back(optarg);
            break;
        case kHelp:
            help = true;
            break;
        case kJson:
            args.json = true;
            break;
        case kForce:
            args.force = true;
            break;
        case kOutput:
            args.output = optarg;
            break;
        case ':':
            return usage(kCliMissingOptionValue, option_named(sub_argv));
        default:
            return usage(kCliUnknownOption, option_named(sub_argv));
        }
    }
    if (help)
        return ParseResult::help;
    for (int i = optind; i < sub_argc; ++i)
        operands.push_back(sub_argv[i]);
    return take_operands(args, operands);
}
