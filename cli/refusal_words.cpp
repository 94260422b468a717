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
    if (words.type_text != nullptr)
        return words.type_text;
    char text[5];
    make_printable_type_text(refusal.type, text);
    return text;
}

// "TYPE: what check says (--force writes it anyway)", with the keyword first for text.
std::string invalid_result_text(const Refusal& refusal, const RefusalWords& words)
{
    Problem problem = {};
    problem.code = refusal.problem;
    problem.severity = Severity::error;
    std::memcpy(problem.values, refusal.values, sizeof problem.values);
    // Text names the keyword the new chunk is for.
    const std::string subject = refusal.operand < words.operands.size()
                                    ? std::string(words.operands[refusal.operand]) + ": " + type_shown(refusal, words)
                                    : type_shown(refusal, words);
    return fill_in(_("%s: %s (--force writes it anyway)"), {subject, problem_message(problem)});
}

RefusalText usage(const std::string& line)
{
    return RefusalText{{line}, true, RefusalStatus::usage};
}

RefusalText about_file(const std::string& line, RefusalStatus status)
{
    return RefusalText{{line}, false, status};
}

}  // namespace


RefusalText refusal_text(const EditPlan& plan, const Refusal& refusal, const RefusalWords& words)
{
    const std::string at = words.at_text != nullptr ? words.at_text : "";
    const std::string type = type_shown(refusal, words);
    switch (refusal.code) {
    case RefusalCode::before_ihdr:
        return usage(with_detail(_("nothing goes before IHDR"), at));
    case RefusalCode::after_iend:
        return usage(with_detail(_("nothing goes after IEND"), at));
    case RefusalCode::no_such_chunk: {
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
        return usage(with_detail(_("an uppercase first letter makes TYPE critical, and decoders that do not "
                                   "know it refuse the image (--force writes it as it is)"),
                                 type));
    case RefusalCode::type_reserved:
        return usage(
            with_detail(_("a lowercase third letter sets TYPE's reserved bit (--force writes it as it is)"), type));
    case RefusalCode::second_copy:
        return usage(fill_in(_("the file has a %s chunk already, and it may appear once "
                               "(--force adds another)"),
                             {type}));
    case RefusalCode::splits_idat:
        return usage(_("that place splits the IDAT chunks (--force puts it there anyway)"));
    case RefusalCode::breaks_order:
        return usage(fill_in(_("a %s chunk may not stand there: %s (--force puts it there anyway)"),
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
        return usage(with_detail(_("removing a critical chunk needs --force"), type));
    case RefusalCode::removes_animation:
        return usage(with_detail(_("removing a chunk of an animation breaks it; --force removes it anyway"), type));
    case RefusalCode::content_credentials:
        return about_file(_("holds content credentials (caBX), whose signature any change breaks; "
                            "--force changes it anyway"),
                          RefusalStatus::usage);
    }
    return usage("");
}
