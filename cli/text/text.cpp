// text: the text chunks (tEXt, zTXt, iTXt) of PNG files, listed, read one at
// a time, or edited. This file holds the command's row and its checks of the
// command line; the work is in text_listing.cpp, and for edits in
// edit_arguments.cpp and text_edit.cpp (their plan is png/edit/text_plan.h).
#include "cli/command_line_text.h"
#include "cli/command_table.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/report.h"
#include "cli/text/text_modes.h"
#include "cli/text/text_reading.h"
#include "png/text_chunk.h"

#include <cstring>

namespace {

// Declared ahead so that kTextCommand can name it before its definition.
int run_text(const Invocation& invocation);

}  // namespace

// The command row for text: it needs at least one FILE, sets no upper limit, and covers the
// listing, --get and edit forms.
extern const Command kTextCommand = {
    "text",
    run_text,
    kOptionJson | kOptionRecursive | kOptionMaxSize | kOptionGet | kOptionSet | kOptionSetFile | kOptionDelete |
        kOptionCompress | kOptionItxt | kOptionLang | kOptionOutput | kOptionInPlace | kOptionPreserveTime |
        kOptionForce,
    1,
    SIZE_MAX,
    N_("text [--json] [-r] [--max-size BYTES] FILE...\n"
       "text FILE --get KEYWORD\n"
       "text FILE... EDIT... (-o OUT | -i) [-r] [--compress] [--itxt] [--lang TAG] [-p] [--force]"),
    N_("the text chunks (tEXt, zTXt, iTXt): list, read or edit them"),
    N_("Lists the text chunks of each FILE in file order, their text decoded to\n"
       "UTF-8: the keyword, the chunk's type and number, whether it is compressed,\n"
       "the language and translated keyword where there are, then the text. With\n"
       "--json, each FILE is one line: {\"file\", \"texts\": [{\"chunk\", \"type\",\n"
       "\"keyword\", \"text\", \"compressed\", \"language\", \"translated_keyword\"}]}, with\n"
       "\"error\" in place of \"text\" for a chunk that cannot be decoded. A text\n"
       "larger than --max-size BYTES (after decompression) is not decoded.\n"
       "\n"
       "--get writes the text of the first chunk with KEYWORD as it is, in UTF-8.\n"
       "\n"
       "EDIT is --set KEYWORD=VALUE, --set-file KEYWORD=PATH (UTF-8 text; '-' is\n"
       "standard input) or --delete KEYWORD, applied in order, all in one output. A\n"
       "set replaces every chunk of KEYWORD by one where the first stood, in its\n"
       "form where the value fits; a new KEYWORD goes before the first IDAT: tEXt\n"
       "when the value is Latin-1, otherwise iTXt. --compress makes the new chunks\n"
       "zTXt or compressed iTXt; --itxt and --lang TAG make them iTXt. With -i,\n"
       "a FILE that the edits leave as it is is not written. A FILE with content\n"
       "credentials (caBX) is edited only with --force: any change breaks them.\n"
       "With -r, a FILE that is a folder stands for every .png file under it."),
};

namespace {

// Every FILE of the run, in order, from this one place: with -r a folder
// stands for the PNG files under it (cli/operand_files.h). A folder that cannot
// be read is reported here, and `failed` says so.
std::vector<const char*> text_files(const Invocation& invocation, std::vector<OperandFile>& listed,
                                    bool& failed)
{
    failed = false;
    // Without -r the operands pass through as given, and a folder stays one operand.
    if (!invocation.options.has(kOptionRecursive))
        return invocation.operands;
    // The returned pointers point into the strings in `listed`, so the caller must keep `listed`
    // alive while it uses the files.
    listed = list_operand_files(invocation.operands, true);
    std::vector<const char*> files;
    for (const OperandFile& file : listed) {
        // An unreadable folder is reported and skipped, and the remaining operands are still
        // listed.
        if (file.error.why != StreamFailure::none) {
            report_failure(input_name(file.path.c_str()).c_str(), failure_text(file.error));
            failed = true;
            continue;
        }
        files.push_back(file.path.c_str());
    }
    return files;
}

// "--json" for kOptionJson: how the user spells an option.
std::string option_text(OptionBit bit)
{
    // A linear search of the option table; a bit that is not found gives an empty string.
    for (std::size_t i = 0; i < kOptionTableSize; ++i)
        if (kOptionTable[i].bit == bit)
            return std::string("--") + kOptionTable[i].long_name;
    return "";
}

// The first of `bits` that was given, or 0.
OptionBit first_given(const Options& options, std::initializer_list<OptionBit> bits)
{
    // The order of `bits` decides which option is named when several were given.
    for (const OptionBit bit : bits)
        if (options.has(bit))
            return bit;
    return OptionBit{};
}

int run_get(const Invocation& invocation, const std::vector<const char*>& files)
{
    const Options& options = invocation.options;
    // --get rules out the JSON listing and every edit option; only the first one found is named in
    // the message.
    const OptionBit other = first_given(options, {kOptionJson, kOptionSet, kOptionSetFile, kOptionDelete,
                                                  kOptionOutput, kOptionInPlace, kOptionCompress, kOptionItxt,
                                                  kOptionLang, kOptionPreserveTime, kOptionForce});
    if (other != 0)
        return report_usage(with_detail(_("option not allowed with --get"), option_text(other)), "text");
    // Exactly one FILE is allowed, so with -r a folder holding several PNG files is refused as
    // well.
    if (files.size() != 1)
        return report_usage(_("--get reads one FILE"), "text");
    std::string keyword;
    // The keyword goes through the same checks as the keywords of edits.
    if (!keyword_from_argument(options.get, std::strlen(options.get), keyword))
        return kExitUsage;
    return get_text(files[0], keyword, options.get, options);
}

int run_text(const Invocation& invocation)
{
    const Options& options = invocation.options;
    std::vector<OperandFile> listed;
    bool folder_failed = false;
    // Folders are expanded before any mode is chosen, so folder errors are reported first.
    const std::vector<const char*> files = text_files(invocation, listed, folder_failed);
    // A folder that could not be read fails the run, after the files that could.
    const auto with_folders = [&](int status) {
        // A folder failure turns only a success into status 1; a worse status, such as a usage
        // error, stays as it is.
        return folder_failed && status == kExitDone ? kExitFailed : status;
    };
    // The modes are tried in order: --get, then edits, then the listing.
    if (options.get != nullptr)
        return with_folders(run_get(invocation, files));
    if (!options.edits.empty()) {
        if (options.has(kOptionJson))
            return report_usage(with_detail(_("option not allowed with an edit"), "--json"), "text");
        // Each file is edited once, even when it is named twice.
        return with_folders(edit_texts(invocation, each_file_once(files)));
    }
    // Output and edit options given without any edit are a usage error, and the first one found is
    // named.
    const OptionBit edit_only = first_given(options, {kOptionOutput, kOptionInPlace, kOptionCompress,
                                                      kOptionItxt, kOptionLang, kOptionPreserveTime, kOptionForce});
    if (edit_only != 0)
        return report_usage(with_detail(_("option needs an edit (--set, --set-file or --delete)"),
                                        option_text(edit_only)),
                            "text");
    // A listing also reads standard input at most once.
    int standard_inputs = 0;
    for (const char* path : files)
        standard_inputs += is_standard_stream(path) ? 1 : 0;
    if (standard_inputs > 1)
        return report_usage(_("standard input (-) can be read only once"), "text");
    return with_folders(list_texts(files, options));
}

}  // namespace

bool keyword_from_argument(const char* argument, std::size_t length, std::string& latin1)
{
    // Copied into a string with its own end, because `length` can stop short of the NUL, as it
    // does for the part of KEYWORD=VALUE before '='.
    const std::string given(argument, length);
    std::string utf8;
    if (!argument_to_utf8(given.c_str(), utf8)) {
        report_usage(with_detail(_("KEYWORD is not valid text"), given), "text");
        return false;
    }
    // Each Latin-1 character comes from at least one UTF-8 byte, so utf8.size() + 1 bytes are
    // always enough.
    std::vector<std::uint8_t> bytes(utf8.size() + 1);
    std::size_t latin1_length = 0;
    // A character above U+00FF has no Latin-1 byte, and the keyword is refused.
    if (!utf8_to_latin1(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), bytes.data(),
                        latin1_length)) {
        report_usage(with_detail(_("KEYWORD must be Latin-1 (one byte per character in the file)"), given),
                     "text");
        return false;
    }
    // The keyword rules are checked on the Latin-1 bytes as they would be written to the file; a
    // null text means the keyword passed.
    const char* problem = keyword_problem_text(check_keyword(bytes.data(), latin1_length));
    if (problem != nullptr) {
        // An empty keyword is reported without a detail, since there is nothing to show.
        report_usage(given.empty() ? std::string(_(problem)) : with_detail(_(problem), given), "text");
        return false;
    }
    latin1.assign(reinterpret_cast<const char*>(bytes.data()), latin1_length);
    return true;
}
