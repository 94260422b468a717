#include "cli/command_table.h"

#include "cli/messages.h"
#include "cli/report.h"
#include "cli/standard_output.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern const Command kListCommand;
extern const Command kExtractCommand;
extern const Command kInsertCommand;
extern const Command kRemoveCommand;
extern const Command kCheckCommand;
extern const Command kStripCommand;
extern const Command kTextCommand;
extern const Command kSetCommand;

const Command* const kCommands[] = {&kListCommand,   &kCheckCommand,  &kTextCommand, &kExtractCommand,
                                    &kInsertCommand, &kRemoveCommand, &kStripCommand, &kSetCommand};
const std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

namespace {

const char kGeneralHelp[] = N_(
    "CHUNK is a chunk's number in the listing (decimal digits) or a four-byte type,\n"
    "the first chunk of that type. FILE and DATA given as '-' are standard input,\n"
    "OUT given as '-' is standard output, and '--' ends the options.\n"
    "Every output is written whole or not at all; OUT may be FILE itself.");

const char kExitStatusHelp[] = N_(
    "Exit status:\n"
    "  0  done (check: every FILE is valid)\n"
    "  1  a file could not be read or written, is not a PNG file, or has no such\n"
    "     chunk (check: a FILE is not valid)\n"
    "  2  a usage error, or a change that needs --force");

enum { kHelpCode = 'h', kFirstLongCode = 1000 };

// getopt_long takes a word that starts with '-' as options, so "-1" would be
// an unknown option "-1" rather than the chunk number with a sign that the
// user meant. Such words are handed to getopt with a mark in front, which no
// option starts with, and taken back without it wherever they arrive (as an
// operand, or as an option's value).
constexpr char kWordMark = '\x01';

bool is_signed_number(const char* word)
{
    if (word[0] != '-' || word[1] == '\0')
        return false;
    for (const char* c = word + 1; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

const char* unmarked(const char* word)
{
    return word[0] == kWordMark ? word + 1 : word;
}

// The word as the user wrote it, in argv itself: operands and option values
// are kept after parsing, and the marked copies do not outlive it. The
// leading '-' of the short options keeps getopt_long from permuting, so
// sub_argv[k] still stands for argv[k + 1].
const char* as_given(const char* word, const std::vector<char*>& sub_argv, char** argv)
{
    if (word == nullptr || word[0] != kWordMark)
        return word;
    for (std::size_t k = 0; k + 1 < sub_argv.size(); ++k)
        if (sub_argv[k] == word)
            return argv[k + 1];
    return unmarked(word);
}

// The option getopt_long just stopped at, as the user typed it. A short
// option is its letter (it may stand in a cluster such as -qo); a long one is
// the word without any "=VALUE", whatever code getopt_long gave it.
std::string option_named(char** sub_argv)
{
    const std::string word = unmarked(sub_argv[optind - 1]);
    const bool long_help = optopt == kHelpCode && word.compare(0, 2, "--") == 0;
    if (optopt > 0 && optopt < kFirstLongCode && !long_help)
        return std::string("-") + static_cast<char>(optopt);
    return word.substr(0, word.find('='));
}

bool takes(const Command& command, OptionBit bit)
{
    return (command.options & bit) != 0;
}

// The number of edits between two words, a swap of neighbours counting as
// one (so "remvoe" is one edit from "remove").
std::size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The one candidate a mistyped word most likely meant: the nearest, when at
// most a third of the word's letters (at least one) would have to change and
// no other candidate is as near. Null when there is none.
const char* nearest(const std::string& word, const std::vector<const char*>& candidates)
{
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    const char* best = nullptr;
    std::size_t best_distance = allowed + 1;
    bool tie = false;
    for (const char* candidate : candidates) {
        const std::size_t distance = edit_distance(word, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
            tie = false;
        } else if (distance == best_distance) {
            tie = true;
        }
    }
    return tie ? nullptr : best;
}

// "unknown command: lst (did you mean list?)".
std::string with_suggestion(const char* text, const std::string& word, const std::string& suggestion)
{
    std::string line = with_detail(text, word);
    if (!suggestion.empty())
        line += " (" + fill_in(_("did you mean %s?"), {suggestion}) + ")";
    return line;
}

std::string command_suggestion(const std::string& word)
{
    std::vector<const char*> names;
    for (std::size_t i = 0; i < kCommandCount; ++i)
        names.push_back(kCommands[i]->name);
    const char* name = nearest(word, names);
    return name != nullptr ? name : "";
}

// For a long option this subcommand does not take: the one of its own the
// user most likely meant. Short options are single letters: any other
// letter is as near as the next.
std::string option_suggestion(const Command& command, const std::string& typed)
{
    if (typed.size() < 3 || typed.compare(0, 2, "--") != 0)
        return "";
    std::vector<const char*> names = {"help"};
    for (std::size_t i = 0; i < kOptionTableSize; ++i)
        if (takes(command, kOptionTable[i].bit))
            names.push_back(kOptionTable[i].long_name);
    const char* name = nearest(typed.substr(2), names);
    return name != nullptr ? std::string("--") + name : "";
}

ParseResult usage(const std::string& text, const Command* command = nullptr)
{
    report_usage(text, command != nullptr ? command->name : nullptr);
    return ParseResult::usage_error;
}

void write_lines(OutBuffer& out, const char* text, const char* indent)
{
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
        append(out, indent);
        append(out, text, length);
        append_line_end(out);
        text += length;
        if (*text == '\n')
            ++text;
    }
}

void write_usage_lines(OutBuffer& out, const Command& command)
{
    std::string indent = std::string("  ") + kProgramName + " ";
    write_lines(out, _(command.usage), indent.c_str());
}

void write_option_line(OutBuffer& out, char short_name, const char* long_name, const char* value,
                       const char* help)
{
    std::string line = short_name != 0 ? std::string("  -") + short_name + ", " : "      ";
    line += std::string("--") + long_name;
    if (value != nullptr)
        line += std::string("=") + value;
    constexpr std::size_t kHelpColumn = 30;
    line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "  ";
    append(out, line);
    append(out, _(help));
    append_line_end(out);
}

void write_options(OutBuffer& out, std::uint64_t options)
{
    for (std::size_t i = 0; i < kOptionTableSize; ++i) {
        const OptionInfo& info = kOptionTable[i];
        if ((options & info.bit) != 0)
            write_option_line(out, info.short_name, info.long_name, info.value, info.help);
    }
}

}  // namespace

const Command* find_command(const char* name)
{
    for (std::size_t i = 0; i < kCommandCount; ++i)
        if (std::strcmp(kCommands[i]->name, name) == 0)
            return kCommands[i];
    return nullptr;
}

ParseResult parse_command_line(int argc, char** argv, Invocation& invocation)
{
    invocation = Invocation{};
    if (argc < 2)
        return usage(_("no command given"));
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0)
        return ParseResult::help;
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0)
        return ParseResult::version;
    if (std::strcmp(first, "--completion") == 0) {
        if (argc > 3)
            return usage(with_detail(_("extra argument"), argv[3]));
        if (argc == 3 && (invocation.command = find_command(argv[2])) == nullptr)
            return usage(with_detail(_("unknown command"), argv[2]));
        return ParseResult::completion;
    }
    if (first[0] == '-')
        return usage(with_detail(_("unknown option"), first));
    const Command* command = find_command(first);
    if (command == nullptr)
        return usage(with_suggestion(_("unknown command"), first, command_suggestion(first)));
    invocation.command = command;

    // This subcommand's options only: any other is unknown here. The leading
    // '-' hands over the operands in place, in order, so options may follow
    // them even where POSIXLY_CORRECT is set; ':' reports a missing value
    // apart from an unknown option.
    std::vector<option> options;
    std::string short_options = "-:h";
    for (std::size_t i = 0; i < kOptionTableSize; ++i) {
        const OptionInfo& info = kOptionTable[i];
        if (!takes(*command, info.bit))
            continue;
        const int has_value = info.value != nullptr ? required_argument : no_argument;
        options.push_back(option{info.long_name, has_value, nullptr, kFirstLongCode + static_cast<int>(i)});
        if (info.short_name != 0) {
            short_options += info.short_name;
            if (info.value != nullptr)
                short_options += ':';
        }
    }
    options.push_back(option{"help", no_argument, nullptr, kHelpCode});
    options.push_back(option{nullptr, 0, nullptr, 0});

    // getopt_long sees the subcommand as the program name; "--" ends the options.
    std::vector<std::string> marked;
    marked.reserve(static_cast<std::size_t>(argc));
    std::vector<char*> sub_argv;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        options_ended = options_ended || std::strcmp(argv[i], "--") == 0;
        if (!options_ended && i > 1 && is_signed_number(argv[i])) {
            marked.push_back(std::string(1, kWordMark) + argv[i]);
            sub_argv.push_back(&marked.back()[0]);
        } else {
            sub_argv.push_back(argv[i]);
        }
    }
    sub_argv.push_back(nullptr);
    const int sub_argc = argc - 1;

    opterr = 0;
    // 0 rather than 1: getopt_long (glibc's and mingw-w64's) then starts
    // afresh, forgetting where it stood in the words of an earlier parse,
    // as the tests that run several command lines in one process need.
    optind = 0;
    bool help = false;
    for (;;) {
        const int c = getopt_long(sub_argc, sub_argv.data(), short_options.c_str(), options.data(), nullptr);
        if (c == -1)
            break;
        if (c == 1) {
            invocation.operands.push_back(as_given(optarg, sub_argv, argv));
            continue;
        }
        if (c == kHelpCode) {
            help = true;
            continue;
        }
        // A value missing, or given to a flag (--json=1): glibc answers the
        // second with '?', the getopt_long of mingw-w64 with ':' for both.
        if (c == ':' || (c == '?' && optopt >= kFirstLongCode)) {
            const std::string word = unmarked(sub_argv[static_cast<std::size_t>(optind - 1)]);
            const bool given_value = word.compare(0, 2, "--") == 0 && word.find('=') != std::string::npos;
            return usage(with_detail(given_value ? _("option takes no value") : _("option needs a value"),
                                     option_named(sub_argv.data())),
                         command);
        }
        const OptionInfo* info = nullptr;
        if (c >= kFirstLongCode)
            info = &kOptionTable[c - kFirstLongCode];
        for (std::size_t i = 0; info == nullptr && i < kOptionTableSize; ++i)
            if (kOptionTable[i].short_name == c && takes(*command, kOptionTable[i].bit))
                info = &kOptionTable[i];
        if (info == nullptr) {
            const std::string typed = option_named(sub_argv.data());
            return usage(with_suggestion(_("unknown option"), typed, option_suggestion(*command, typed)), command);
        }
        const char* problem = nullptr;
        const char* value = as_given(optarg, sub_argv, argv);
        if (!take_option(info->bit, value, invocation.options, problem))
            return usage(with_detail(_(problem), value != nullptr ? value : ""), command);
    }
    if (help)
        return ParseResult::help;
    for (int i = optind; i < sub_argc; ++i)
        invocation.operands.push_back(as_given(sub_argv[static_cast<std::size_t>(i)], sub_argv, argv));

    const std::size_t count = invocation.operands.size();
    if (count < command->least_operands)
        return usage(_("missing arguments"), command);
    if (count > command->most_operands)
        return usage(with_detail(_("extra argument"), invocation.operands[command->most_operands]),
                     command);
    return ParseResult::run;
}

void write_help(const Command* command)
{
    OutBuffer& out = standard_output();
    if (command != nullptr) {
        append(out, _("Usage:"));
        append_line_end(out);
        write_usage_lines(out, *command);
        append_line_end(out);
        write_lines(out, _(command->description), "");
        append_line_end(out);
        append(out, _("Options:"));
        append_line_end(out);
        write_options(out, command->options);
        write_option_line(out, 'h', "help", nullptr, N_("show this help"));
        return;
    }
    append(out, _("Usage:"));
    append_line_end(out);
    for (std::size_t i = 0; i < kCommandCount; ++i)
        write_usage_lines(out, *kCommands[i]);
    write_lines(out, "COMMAND --help\n--help | --version", (std::string("  ") + kProgramName + " ").c_str());
    append_line_end(out);
    append(out, _("Commands:"));
    append_line_end(out);
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        std::string line = std::string("  ") + kCommands[i]->name;
        line += std::string(line.size() < 11 ? 11 - line.size() : 1, ' ');
        append(out, line);
        append(out, _(kCommands[i]->summary));
        append_line_end(out);
    }
    append_line_end(out);
    write_lines(out, _(kGeneralHelp), "");
    append_line_end(out);
    append(out, _("Options:"));
    append_line_end(out);
    std::uint64_t every = 0;
    for (std::size_t i = 0; i < kCommandCount; ++i)
        every |= kCommands[i]->options;
    write_options(out, every);
    write_option_line(out, 'h', "help", nullptr, N_("show this help, or a command's own"));
    write_option_line(out, 'V', "version", nullptr, N_("show the version"));
    append_line_end(out);
    write_lines(out, _(kExitStatusHelp), "");
}

void write_completion(const Command* command)
{
    OutBuffer& out = standard_output();
    if (command == nullptr) {
        for (std::size_t i = 0; i < kCommandCount; ++i) {
            append(out, kCommands[i]->name);
            append(out, "\n");
        }
        append(out, "--help\n-h\n--version\n-V\n");
        return;
    }
    for (std::size_t i = 0; i < kOptionTableSize; ++i) {
        const OptionInfo& info = kOptionTable[i];
        if (!takes(*command, info.bit))
            continue;
        append(out, std::string("--") + info.long_name + " " +
                        (info.short_name != 0 ? std::string("-") + info.short_name : std::string("-")) + " " +
                        option_value_kind(info) + "\n");
    }
    append(out, "--help -h none\n");
}
