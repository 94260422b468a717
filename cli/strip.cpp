// strip: what a file holds besides its image, removed by policy, without
// touching the image data.
#include "cli/chunk_copy.h"
#include "cli/command_table.h"
#include "cli/edit_guards.h"
#include "cli/file_list.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/out_buffer.h"
#include "cli/output.h"
#include "cli/parallel.h"
#include "cli/report.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"
#include "platform/visible_text.h"
#include "png/chunk_format.h"
#include "png/chunk_layout.h"
#include "png/chunk_rules.h"
#include "png/chunk_type_text.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

int run_strip(const Invocation& invocation);

}  // namespace

extern const Command kStripCommand = {
    "strip",
    run_strip,
    kOptionKeep | kOptionOnly | kOptionDryRun | kOptionQuiet | kOptionOutput | kOptionInPlace |
        kOptionRecursive | kOptionJobs | kOptionForce,
    1,
    SIZE_MAX,
    N_("strip [--keep TYPES] [--only TYPES] [-n] [-q] (-o OUT | -i) [-r] [-j N] [--force] FILE..."),
    N_("what a file holds besides its image: text, Exif, private chunks"),
    N_("Removes from each FILE every ancillary chunk except those that change how\n"
       "the image looks or plays: tRNS, gAMA, cHRM, sRGB, iCCP, sBIT, cICP, mDCV,\n"
       "cLLI, pHYs, sCAL, bKGD, sTER, acTL, fcTL and fdAT. So text, tIME, eXIf,\n"
       "caBX, hIST, sPLT, oFFs, pCAL and every unknown or private ancillary chunk\n"
       "go, and so do the bytes after IEND. Critical chunks are never removed, and\n"
       "the image data is not touched. --keep TYPES (comma-separated) keeps more;\n"
       "--only TYPES removes those types and nothing else. One line per changed\n"
       "file, 'FILE: removed N chunks, B bytes', unless -q; -n says what would be\n"
       "removed and changes nothing. A file with nothing to remove is not\n"
       "rewritten by -i. Refused without --force: removing acTL, fcTL or fdAT\n"
       "(only --only can name them), and any change to a file with content\n"
       "credentials (caBX) that keeps them. With -r, a FILE that is a folder stands\n"
       "for every .png file under it; files are stripped N at a time (-j) and\n"
       "reported in the order given. Status: 2 if a file was refused for a reason\n"
       "--force lifts, else 1 if one failed, else 0."),
};

namespace {

// A list of four-byte types from the command line (--keep, --only).
struct TypeList {
    std::vector<std::string> types;
    bool holds(const std::uint8_t type[4]) const
    {
        for (const std::string& t : types)
            if (std::memcmp(t.data(), type, kTypeSize) == 0)
                return true;
        return false;
    }
};

// Splits "tEXt,zTXt" into types; false, with the word, when one is not four bytes.
bool parse_types(const char* text, TypeList& list, std::string& bad)
{
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c != ',' && *c != '\0') {
            word += *c;
            continue;
        }
        if (word.size() != kTypeSize) {
            bad = word;
            return false;
        }
        list.types.push_back(word);
        word.clear();
        if (*c == '\0')
            return true;
    }
}

struct Policy {
    TypeList keep;
    TypeList only;
    bool only_mode = false;
    bool force = false;
    bool dry_run = false;
    bool quiet = false;
    bool terminal = false;          // standard output is a terminal
    const char* output = nullptr;   // -o OUT, or null for -i
};

bool strip_removes(const Policy& policy, const std::uint8_t type[4])
{
    if (policy.only_mode)
        return policy.only.holds(type);
    return !kept_by_strip(type) && !policy.keep.holds(type);
}

bool drops_stripped(void* context, const WalkChunk& chunk)
{
    return strip_removes(*static_cast<const Policy*>(context), chunk.type);
}

// What stripping one file does, as its first walk finds it.
struct Survey {
    std::uint64_t chunks = 0;      // chunks removed
    std::uint64_t bytes = 0;       // bytes removed, trailing bytes included
    std::uint64_t end = 0;         // the output ends here (the input's size, or after IEND)
    bool credentials_held = false;
    bool credentials_removed = false;
};

bool survey(InputStream& input, const Policy& policy, Survey& found, FindResult& result)
{
    InputReader reader = make_reader(input, kHeaderReadSize);
    ChunkWalk walk;
    const WalkStart start = start_walk(walk, reader_source(reader));
    if (start != WalkStart::png) {
        result = start == WalkStart::not_png ? FindResult::not_png : FindResult::read_failed;
        return false;
    }
    ChunkLayout layout;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        note_chunk(layout, chunk);
        const bool credentials = std::memcmp(chunk.type, kContentCredentialsType, kTypeSize) == 0;
        found.credentials_held = found.credentials_held || credentials;
        // By default everything after the first IEND goes as bytes, below.
        const bool after_iend = !policy.only_mode && layout.iend != kNoChunk && chunk.index > layout.iend;
        if (after_iend || !strip_removes(policy, chunk.type))
            continue;
        ++found.chunks;
        found.bytes += std::uint64_t{chunk.length} + kChunkOverhead;
        found.credentials_removed = found.credentials_removed || credentials;
    }
    if (walk.failed) {
        result = FindResult::read_failed;
        return false;
    }
    found.end = input.size;
    // Bytes after IEND are not part of the image; they may hold anything.
    if (!policy.only_mode && layout.iend != kNoChunk && layout.after_iend < input.size) {
        found.end = layout.after_iend;
        found.bytes += input.size - layout.after_iend;
    }
    return true;
}

enum class Outcome { done, failed, refused };

// The line for a changed file, "FILE: removed N chunks, B bytes".
std::string change_line(const Policy& policy, const char* file, const Survey& found)
{
    const std::string shown = policy.terminal ? visible_text(file) : std::string(file);
    const std::string chunks = std::to_string(found.chunks);
    const std::string bytes = std::to_string(found.bytes);
    const char* text = policy.dry_run
                           ? P_("%s: would remove %s chunk, %s bytes", "%s: would remove %s chunks, %s bytes",
                                found.chunks)
                           : P_("%s: removed %s chunk, %s bytes", "%s: removed %s chunks, %s bytes", found.chunks);
    return fill_in(text, {shown, chunks, bytes}) + line_end();
}

Outcome strip_file(const Policy& policy, const char* file, std::string& text)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return Outcome::failed;
    Survey found;
    FindResult result = FindResult::found;
    Outcome outcome = Outcome::done;
    if (!survey(input, policy, found, result)) {
        report_find(file, result, "");
        outcome = Outcome::failed;
    } else if (found.bytes > 0 &&
               !credentials_allow_edit(file, found.credentials_held, found.credentials_removed, policy.force)) {
        outcome = Outcome::refused;
    } else if (policy.dry_run || (found.bytes == 0 && policy.output == nullptr)) {
        // Nothing is written: a dry run, or nothing to remove in place.
    } else {
        Output out;
        InputStream* inputs[] = {&input};
        const char* out_path = policy.output != nullptr ? policy.output : file;
        bool done = open_output(out, out_path, inputs, 1);
        if (done) {
            Policy copy = policy;
            done = finish_output(out, copy_without(input, out.stream, drops_stripped, &copy, found.end));
        }
        close_output(out);
        if (!done)
            outcome = Outcome::failed;
    }
    close_input(input);
    if (outcome == Outcome::done && found.bytes > 0 && !policy.quiet)
        text = change_line(policy, file, found);
    return outcome;
}

// Reads --keep and --only; returns 0, or the usage error's status.
int take_policy(const Invocation& invocation, Policy& policy)
{
    const Options& options = invocation.options;
    std::string bad;
    if (options.has(kOptionKeep) && options.has(kOptionOnly))
        return report_usage(_("give either --keep or --only, not both"), "strip");
    if (options.keep != nullptr && !parse_types(options.keep, policy.keep, bad))
        return report_usage(with_detail(_("TYPES are four-byte types separated by commas"), bad), "strip");
    if (options.only != nullptr && !parse_types(options.only, policy.only, bad))
        return report_usage(with_detail(_("TYPES are four-byte types separated by commas"), bad), "strip");
    policy.only_mode = options.has(kOptionOnly);
    for (const TypeList* list : {&policy.keep, &policy.only})
        for (const std::string& type : list->types) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(type.data());
            if (is_critical(bytes))
                return report_usage(with_detail(_("critical chunks are never removed"), type), "strip");
            if (list == &policy.only && is_animation_chunk(bytes) && !options.has(kOptionForce))
                return report_usage(with_detail(_("removing a chunk of an animation breaks it; --force "
                                                  "removes it anyway"),
                                                type),
                                    "strip");
        }
    policy.force = options.has(kOptionForce);
    policy.dry_run = options.has(kOptionDryRun);
    policy.quiet = options.has(kOptionQuiet);
    policy.terminal = standard_output_is_terminal();
    return 0;
}

int run_strip(const Invocation& invocation)
{
    Policy policy;
    const int problem = take_policy(invocation, policy);
    if (problem != 0)
        return problem;
    const Options& options = invocation.options;
    const std::vector<const char*>& files = invocation.operands;
    if (options.has(kOptionOutput) && options.has(kOptionInPlace))
        return report_usage(_("give either -o OUT or -i, not both"), "strip");
    if (options.has(kOptionOutput)) {
        if (files.size() > 1)
            return report_usage(_("-o takes one FILE; use -i for several"), "strip");
        policy.output = options.output;
    } else if (!options.has(kOptionInPlace) && !policy.dry_run) {
        return report_usage(_("give -o OUT, or -i to replace FILE"), "strip");
    }
    for (const char* file : files)
        if (is_standard_stream(file) && policy.output == nullptr && !policy.dry_run)
            return report_usage(_("-i cannot replace standard input"), "strip");

    // Each file is its own job, several at once with -j; what they print goes
    // out in the order of the files.
    const std::vector<ListedFile> listed = list_operand_files(files, options.has(kOptionRecursive));
    if (policy.output != nullptr && listed.size() != 1)
        return report_usage(_("-o takes one FILE; use -i for several"), "strip");
    const unsigned jobs = options.jobs != 0 ? options.jobs : processor_count();
    bool refused = false;
    bool failed = false;
    OutBuffer& out = standard_output();
    run_in_order(
        listed.size(), jobs,
        [&](std::size_t i, JobResult& result) {
            capture_errors(&result.errors);
            if (listed[i].error.why != StreamFailure::none) {
                report_failure(input_name(listed[i].path.c_str()).c_str(), failure_text(listed[i].error));
                result.failed = true;
            } else {
                const Outcome outcome = strip_file(policy, listed[i].path.c_str(), result.text);
                result.failed = outcome == Outcome::failed;
                result.refused = outcome == Outcome::refused;
            }
            capture_errors(nullptr);
        },
        [&](std::size_t, JobResult& result) {
            append(out, result.text);
            flush(out);
            write_captured_errors(result.errors);
            refused = refused || result.refused;
            failed = failed || result.failed;
            return !out.failed;
        });
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}

}  // namespace
