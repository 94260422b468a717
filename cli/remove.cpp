// remove: FILE without some of its chunks, named by number or type, in one pass.
#include "cli/chunk_choice.h"
#include "cli/chunk_copy.h"
#include "cli/command_table.h"
#include "cli/edit_guards.h"
#include "cli/edit_target.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/chunk_type_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int run_remove(const Invocation& invocation);

}  // namespace

extern const Command kRemoveCommand = {
    "remove",
    run_remove,
    kOptionOutput | kOptionInPlace | kOptionAll | kOptionForce,
    2,
    SIZE_MAX,
    N_("remove FILE CHUNK... (-o OUT | -i) [--all] [--force]"),
    N_("FILE without some of its chunks"),
    N_("Writes FILE without the chunks named, all found in FILE as it is, so numbers\n"
       "do not shift; everything else, bytes after IEND included, stays byte for\n"
       "byte. A type stands for the first chunk of that type, or with --all for\n"
       "every one. Refused without --force: a critical chunk (bit 5 of its first\n"
       "type byte clear), a chunk of an animation (acTL, fcTL, fdAT), and any change\n"
       "to a file with content credentials (caBX) that keeps them."),
};

namespace {

// The chunks named on the command line, and which of them the file has.
struct Removal {
    std::vector<ChunkChoice> choices;
    std::vector<bool> matched;     // per choice: some chunk of the file is it
    bool all;                      // a type names every chunk of that type
    std::vector<bool> type_seen;   // per choice, during one walk: its type met already
};

// Whether the walk's `chunk` is one the user named. Called in walk order, once
// per chunk and walk (type_seen is cleared before each walk).
bool removes(Removal& removal, const WalkChunk& chunk)
{
    bool named = false;
    for (std::size_t i = 0; i < removal.choices.size(); ++i) {
        const ChunkChoice& choice = removal.choices[i];
        bool match = false;
        if (choice.by_number) {
            match = choice.number == chunk.index;
        } else if (std::memcmp(choice.type, chunk.type, kTypeSize) == 0) {
            match = removal.all || !removal.type_seen[i];
            removal.type_seen[i] = true;
        }
        if (match)
            removal.matched[i] = true;
        named = named || match;
    }
    return named;
}

bool drops_named(void* context, const WalkChunk& chunk)
{
    return removes(*static_cast<Removal*>(context), chunk);
}

// What the removal takes away, as the first pass finds it.
struct Found {
    bool critical = false;
    bool animation = false;
    bool credentials_removed = false;
    bool credentials_held = false;
    std::uint8_t refused_type[4] = {0, 0, 0, 0};
};

int remove_from(const Invocation& invocation, const char* file, const char* out_path,
                InputStream& input)
{
    Removal removal;
    removal.all = invocation.options.has(kOptionAll);
    for (std::size_t i = 1; i < invocation.operands.size(); ++i) {
        ChunkChoice choice;
        if (!parse_chunk_choice(invocation.operands[i], choice))
            return report_usage(with_detail(_("CHUNK is a number (decimal digits) or a four-byte type"),
                                            invocation.operands[i]),
                                "remove");
        removal.choices.push_back(choice);
    }
    removal.matched.assign(removal.choices.size(), false);
    removal.type_seen.assign(removal.choices.size(), false);

    if (!open_reported(input, file, InputKind::png))
        return kExitFailed;
    // The first walk resolves every name against the file as it is.
    Found found;
    {
        InputReader reader = make_reader(input, kHeaderReadSize);
        ChunkWalk walk;
        const WalkStart start = start_walk(walk, reader_source(reader));
        if (start != WalkStart::png) {
            report_find(file, start == WalkStart::not_png ? FindResult::not_png : FindResult::read_failed, "");
            return kExitFailed;
        }
        WalkChunk chunk;
        while (next_walk_chunk(walk, chunk)) {
            const bool credentials = std::memcmp(chunk.type, kContentCredentialsType, kTypeSize) == 0;
            found.credentials_held = found.credentials_held || credentials;
            if (!removes(removal, chunk))
                continue;
            found.credentials_removed = found.credentials_removed || credentials;
            if (is_critical(chunk.type) && !found.critical) {
                found.critical = true;
                std::memcpy(found.refused_type, chunk.type, kTypeSize);
            } else if (is_animation_chunk(chunk.type) && !found.critical && !found.animation) {
                found.animation = true;
                std::memcpy(found.refused_type, chunk.type, kTypeSize);
            }
        }
        if (walk.failed) {
            report_find(file, FindResult::read_failed, "");
            return kExitFailed;
        }
    }
    for (std::size_t i = 0; i < removal.choices.size(); ++i)
        if (!removal.matched[i]) {
            report_find(file, FindResult::no_such_chunk, removal.choices[i].text);
            return kExitFailed;
        }
    const bool force = invocation.options.has(kOptionForce);
    char type_text[kTypeSize + 1];
    make_printable_type_text(found.refused_type, type_text);
    if (found.critical && !force)
        return report_usage(with_detail(_("removing a critical chunk needs --force"), type_text), "remove");
    if (found.animation && !force)
        return report_usage(with_detail(_("removing a chunk of an animation breaks it; --force removes "
                                          "it anyway"),
                                        type_text),
                            "remove");
    if (!credentials_allow_edit(file, found.credentials_held, found.credentials_removed, force))
        return kExitUsage;

    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, out_path, inputs, 1);
    if (done) {
        removal.type_seen.assign(removal.choices.size(), false);
        done = finish_output(out, copy_without(input, out.stream, drops_named, &removal, input.size));
    }
    close_output(out);
    return done ? kExitDone : kExitFailed;
}

int run_remove(const Invocation& invocation)
{
    const char* file = invocation.operands[0];
    const char* out_path = edit_target(invocation, file);
    if (out_path == nullptr)
        return kExitUsage;
    InputStream input = closed_input();
    const int status = remove_from(invocation, file, out_path, input);
    close_input(input);
    return status;
}

}  // namespace
