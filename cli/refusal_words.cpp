/*
 * Builds the lines that say why an edit plan does not go ahead. refusal_text picks the wording by
 * refusal code and wraps it in a RefusalText. Its usage flag, status and names_file tell the
 * caller how to print the lines and how to end. Helpers give a known type's placing rule, the type
 * as it is shown, and one line for each error in a chunk that check would reject. Those error
 * lines reuse problem_message, so they carry the same words as the check report.
 */
#include "cli/refusal_words.h"

#include "cli/messages.h"
#include "cli/problem_messages.h"
#include "png/chunk_rules.h"
#include "png/chunk_type_text.h"

#include <cstring>

namespace {

// Where a known type must stand, as a message says it.
const char* order_rule(const std::uint8_t type[4])
{
    // A type with no known entry is treated as anywhere, which leads to the general rule that it
    // stands between IHDR and IEND.
    const KnownChunk* known = find_known_chunk(type);
    switch (known != nullptr ? known->place : ChunkPlace::anywhere) {
    case ChunkPlace::first:
        return N_("it must be the first chunk");
    case ChunkPlace::last:
        return N_("it must be the last chunk");
    case ChunkPlace::image_data:
        return N_("the IDAT chunks must follow one another");
    case ChunkPlace::before_plte:
        return N_("it must stand before PLTE and IDAT");
    case ChunkPlace::after_plte:
        return N_("it must stand after PLTE and before IDAT");
    case ChunkPlace::before_idat:
        return N_("it must stand before IDAT");
    case ChunkPlace::after_idat:
        return N_("it must stand after the IDAT chunks");
    case ChunkPlace::frame_control:
        return N_("only one fcTL may stand before IDAT");
    case ChunkPlace::anywhere:
        break;
    }
    return N_("it must stand between IHDR and IEND");
}

std::string type_shown(const Refusal& refusal, const RefusalWords& words)
{
    // The type as the user typed it wins. Otherwise the refusal's four bytes are made printable,
    // and the four characters plus the terminator fill text.
    if (words.type_text != nullptr)
        return words.type_text;
    char text[5];
    make_printable_type_text(refusal.type, text);
    return text;
}

// "TYPE: what check says (--force writes it anyway)", with the keyword first for text.
std::string invalid_result_text(const Refusal& refusal, const RefusalWords& words)
{
    // The refusal is dressed as an error Problem so that check's own words describe it. The copy
    // takes sizeof problem.values bytes, so the refusal's values must hold at least that many.
    Problem problem = {};
    problem.code = refusal.problem;
    problem.severity = Severity::error;
    std::memcpy(problem.values, refusal.values, sizeof problem.values);
    // Text names the keyword the new chunk is for.
    const std::string subject = refusal.operand < words.operands.size()
                                    ? std::string(words.operands[refusal.operand]) + ": " + type_shown(refusal, words)
                                    : type_shown(refusal, words);
    // The message comes from a Problem that has no place set, so it reads without where the
    // problem is.
    return fill_in(_("%s: %s (--force writes it anyway)"), {subject, problem_message(problem)});
}

RefusalText usage(const std::string& line)
{
    // Usage error, not about the file: names_file stays false, so no file name leads the line.
    return RefusalText{{line}, true, RefusalStatus::usage};
}

// A usage error that concerns the file, such as a place or a chunk it has.
RefusalText usage_about_file(const std::string& line)
{
    // Usage error whose line the command line prefixes with the file's name.
    return RefusalText{{line}, true, RefusalStatus::usage, true};
}

RefusalText about_file(const std::string& line, RefusalStatus status)
{
    // A line about the file, with the status the caller chooses: failed for what the file lacks,
    // usage for what it would break.
    return RefusalText{{line}, false, status};
}

// What a critical chunk the standard defines is, as a refusal to insert
// one says it; null for any other type.
const char* critical_type_text(const std::uint8_t type[4])
{
    // Each of the four critical types the standard defines gets its own reason. Every other type
    // gets null, and refusal_text then uses the general wording for an uppercase first letter.
    if (std::memcmp(type, "IHDR", 4) == 0)
        return N_("IHDR is the image header, and a file has one, first (--force writes it as it is)");
    if (std::memcmp(type, "PLTE", 4) == 0)
        return N_("PLTE is the palette, and a file has at most one (--force writes it as it is)");
    if (std::memcmp(type, "IDAT", 4) == 0)
        return N_("IDAT holds the image data, which a new chunk would corrupt (--force writes it as it is)");
    if (std::memcmp(type, "IEND", 4) == 0)
        return N_("IEND marks the end of the file, and a file has one, last (--force writes it as it is)");
    return nullptr;
}

// The operand a refusal is about as the user gave it (text's KEYWORD).
std::string operand_shown(const Refusal& refusal, const RefusalWords& words)
{
    // Empty when the refusal names no operand, for example a refusal that concerns the whole file
    // rather than one KEYWORD.
    return refusal.operand < words.operands.size() ? words.operands[refusal.operand] : "";
}

}  // namespace


RefusalText refusal_text(const EditPlan& plan, const Refusal& refusal, const RefusalWords& words)
{
    // Empty when no --at was given, so with_detail gets no place to add.
    const std::string at = words.at_text != nullptr ? words.at_text : "";
    const std::string type = type_shown(refusal, words);
    switch (refusal.code) {
    case RefusalCode::before_ihdr:
        return usage_about_file(with_detail(_("nothing goes before IHDR"), at));
    case RefusalCode::after_iend:
        return usage_about_file(with_detail(_("nothing goes after IEND"), at));
    case RefusalCode::no_such_chunk: {
        // A missing chunk is named by the CHUNK operand when the refusal has one, and otherwise by
        // the --at place.
        const char* named = refusal.operand < words.operands.size() ? words.operands[refusal.operand] : at.c_str();
        return about_file(with_detail(_("no such chunk"), named), RefusalStatus::failed);
    }
    case RefusalCode::no_idat:
        return about_file(_("has no IDAT chunk to insert before"), RefusalStatus::failed);
    case RefusalCode::critical_never_removed:
        return usage(with_detail(_("critical chunks are never removed"), type));
    case RefusalCode::type_not_letters:
        return usage(with_detail(_("TYPE must be four ASCII letters (--force writes it as it is)"), type));
    case RefusalCode::type_critical:
        if (const char* known = critical_type_text(refusal.type))
            return usage(_(known));
        return usage(with_detail(_("an uppercase first letter makes TYPE critical, and decoders that do not "
                                   "know it refuse the image (--force writes it as it is)"),
                                 type));
    case RefusalCode::type_reserved:
        return usage(
            with_detail(_("a lowercase third letter sets TYPE's reserved bit (--force writes it as it is)"), type));
    case RefusalCode::second_copy:
        return usage_about_file(fill_in(_("has a %s chunk already, and it may appear once (--force adds another)"),
                                        {type}));
    case RefusalCode::splits_idat:
        return usage_about_file(_("that place splits the IDAT chunks (--force puts it there anyway)"));
    case RefusalCode::breaks_order:
        return usage_about_file(fill_in(_("a %s chunk may not stand there: %s (--force puts it there anyway)"),
                             {type, _(order_rule(refusal.type))}));
    case RefusalCode::invalid_result: {
        // Every error check would find in the new chunk, one line each.
        RefusalText text = about_file("", RefusalStatus::usage);
        text.lines.clear();
        for (const Refusal& each : plan.refusals)
            if (each.code == RefusalCode::invalid_result)
                text.lines.push_back(invalid_result_text(each, words));
        return text;
    }
    case RefusalCode::removes_critical:
        return usage_about_file(with_detail(_("removing a critical chunk needs --force"), type));
    case RefusalCode::removes_animation:
        return usage_about_file(
            with_detail(_("removing a chunk of an animation breaks it; --force removes it anyway"), type));
    case RefusalCode::content_credentials:
        return about_file(_("holds content credentials (caBX), whose signature any change breaks; "
                            "--force changes it anyway"),
                          RefusalStatus::usage);
    case RefusalCode::text_too_large_for_readers: {
        // Why, then the way out: the form came from --compress, or from the chunk it replaces.
        const char* way = words.compress ? _("uncompressed text is not held to that limit: drop --compress")
                                         : _("uncompressed text is not held to that limit: --delete KEYWORD "
                                             "before --set makes a new, uncompressed chunk");
        // values[0] is the size the compressed text would inflate to. The line opens with the
        // KEYWORD as given, which is empty when there is no operand.
        return about_file(with_detail(operand_shown(refusal, words).c_str(),
                                      fill_in(_("the compressed text would inflate to %s bytes, past the 1 MiB that "
                                                "common readers such as Pillow inflate, and they would refuse to "
                                                "open the file; %s (--force writes it anyway)"),
                                              {std::to_string(refusal.values[0]), way})),
                          RefusalStatus::usage);
    }
    case RefusalCode::texts_too_large_for_readers:
        // values[0] is the number of characters the texts hold in all. The line carries no "way
        // out" sentence, unlike the single-text limit above.
        return about_file(with_detail(operand_shown(refusal, words).c_str(),
                                      fill_in(_("the text holds %s characters, past the 64 MiB that common readers "
                                                "such as Pillow take for all the texts of a file, and they would "
                                                "refuse to open it (--force writes it anyway)"),
                                              {std::to_string(refusal.values[0])})),
                          RefusalStatus::usage);
    }
    // A code that no case handles gives a single empty usage line.
    return usage("");
}
