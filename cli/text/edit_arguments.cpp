/*
 * Turns text's --set, --set-file and --delete options into the run's list of edits and holds every
 * value for the whole run. read_edit_arguments walks the edits in their order: each keyword is
 * checked and made Latin-1, a --set value is converted to UTF-8 and copied into a Held, and a
 * --set-file path is only noted. The usage checks (--lang, options that need a set, a single
 * standard input) run before any value file is read, and each Held's bytes are attached to its
 * TextValue last. Each Held sits behind a unique_ptr, so the pointer given to add_text_edit stays
 * valid while `values` grows.
 */
#include "cli/text/edit_arguments.h"

#include "cli/command_line_text.h"
#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/text/text_modes.h"
#include "platform/stream_access.h"
#include "png/utf8.h"

#include <cstring>

namespace {

// The value file of a --set-file, read whole.
int read_value_file(const char* path, HeldBytes& value)
{
    // The stream starts closed, and after a successful open it is closed on both the failure path
    // and the success path below.
    InputStream input = closed_input();
    if (!open_reported(input, path, InputKind::data))
        return kExitFailed;
    // open_reported allows at most 2^31 - 1 bytes.
    const auto size = static_cast<std::size_t>(input.size);
    std::size_t got = 0;
    // `read` first holds whether the allocation succeeded and then whether the read did, so a
    // single check after close_input covers both.
    bool read = reserve_bytes(value, size);
    if (!read)
        report_failure(input_name(path).c_str(), _("out of memory"));
    else if (!(read = read_at(input, 0, value.bytes.get(), size, got) && got == size))
        report_failure(input_name(path).c_str(), _("could not be read"));
    close_input(input);
    if (!read)
        return kExitFailed;
    value.size = size;
    // UTF-8 is checked before NUL bytes, so a file that fails both checks gets status 1, not 2.
    if (!is_valid_utf8(value.bytes.get(), size)) {
        report_failure(input_name(path).c_str(), _("is not valid UTF-8 text"));
        return kExitFailed;
    }
    if (size > 0 && std::memchr(value.bytes.get(), 0, size) != nullptr) {
        report_failure(input_name(path).c_str(), _("holds a NUL byte, which no text chunk may hold"));
        return kExitUsage;
    }
    return kExitDone;
}

}  // namespace

int read_edit_arguments(const Options& options, const std::vector<const char*>& files, EditArguments& arguments)
{
    TextEditRun& run = arguments.run;
    std::vector<std::pair<EditArguments::Held*, const char*>> value_files;
    bool sets = false;
    int standard_inputs = 0;
    // FILE operands and --set-file paths of '-' are counted together, because standard input can
    // be read only once.
    for (const char* path : files)
        standard_inputs += is_standard_stream(path) ? 1 : 0;
    for (const TextEditOption& edit : options.edits) {
        const char* argument = edit.argument;
        std::string keyword;
        // A --delete carries no value, so its edit gets a null value.
        if (edit.kind == TextEditOption::remove) {
            if (!keyword_from_argument(argument, std::strlen(argument), keyword))
                return kExitUsage;
            add_text_edit(run.edits, keyword, argument, nullptr);
            continue;
        }
        // Only the first '=' splits the argument: "Title=a=b" gives keyword Title and value "a=b",
        // so a keyword can never contain '='.
        const char* equals = std::strchr(argument, '=');
        if (equals == nullptr)
            return report_usage(with_detail(edit.kind == TextEditOption::set ? _("--set takes KEYWORD=VALUE")
                                                                             : _("--set-file takes KEYWORD=PATH"),
                                            argument),
                                "text");
        const auto keyword_length = static_cast<std::size_t>(equals - argument);
        if (!keyword_from_argument(argument, keyword_length, keyword))
            return kExitUsage;
        // A Held is made for --set-file too; its bytes are filled in only after every check has
        // passed.
        arguments.values.push_back(std::make_unique<EditArguments::Held>());
        EditArguments::Held* held = arguments.values.back().get();
        if (edit.kind == TextEditOption::set) {
            std::string utf8;
            if (!argument_to_utf8(equals + 1, utf8))
                return report_usage(with_detail(_("VALUE is not valid text"), argument), "text");
            if (!reserve_bytes(held->utf8, utf8.size())) {
                report_error(_("out of memory"));
                return kExitFailed;
            }
            // An empty value copies nothing and is kept with size 0.
            if (!utf8.empty())
                std::memcpy(held->utf8.bytes.get(), utf8.data(), utf8.size());
            held->utf8.size = utf8.size();
        } else {
            value_files.emplace_back(held, equals + 1);
            standard_inputs += is_standard_stream(equals + 1) ? 1 : 0;
        }
        // The keyword as typed is kept for messages, next to its Latin-1 form.
        add_text_edit(run.edits, keyword, std::string(argument, keyword_length), &held->value);
        sets = true;
    }
    if (options.lang != nullptr && !is_language_tag(options.lang, std::strlen(options.lang)))
        return report_usage(with_detail(_("TAG is not a language tag (such as ja or en-US)"), options.lang), "text");
    // When every edit is a --delete, --compress, --itxt and --lang have nothing to apply to, and
    // the first one given is named.
    if (!sets) {
        for (const auto& [bit, name] : {std::pair{kOptionCompress, "--compress"}, std::pair{kOptionItxt, "--itxt"},
                                        std::pair{kOptionLang, "--lang"}})
            if (options.has(bit))
                return report_usage(with_detail(_("option applies to --set and --set-file only"), name), "text");
    }
    if (standard_inputs > 1)
        return report_usage(_("standard input (-) can be read only once"), "text");

    // Value files are read only after every usage check, so a usage error never uses up standard
    // input.
    for (const auto& [held, path] : value_files) {
        const int status = read_value_file(path, held->utf8);
        if (status != kExitDone)
            return status;
    }
    // Each value is attached once, after all reading is done, and then serves every FILE.
    for (const auto& held : arguments.values)
        set_text_value(held->value, held->utf8.bytes.get(), held->utf8.size);
    run.options.compress = options.has(kOptionCompress);
    run.options.itxt = options.has(kOptionItxt);
    run.options.has_language = options.lang != nullptr;
    run.options.language = options.lang != nullptr ? options.lang : "";
    run.limit = options.max_size;
    return kExitDone;
}
