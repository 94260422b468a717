// The page's edits: remove, strip, text, insert, repair and set, planned by png/edit/ as
// pngchunk-cli plans them, refused in pngchunk-cli's words, and handed to
// the worker as the steps of the output: runs of the original file to
// slice, and the new chunks' bytes. The worker makes the edited file a Blob
// of those, so the core never holds the file and the page never one copy of it.
#include "cli/messages.h"
#include "cli/problem_messages.h"
#include "cli/refusal_words.h"
#include "cli/repair_words.h"
#include "cli/text/text_problems.h"
#include "png/chunk_builder.h"
#include "png/edit/insert_plan.h"
#include "png/edit/remove_plan.h"
#include "png/edit/repair_plan.h"
#include "png/edit/set_plan.h"
#include "png/edit/set_values.h"
#include "png/edit/strip_plan.h"
#include "png/edit/text_plan.h"
#include "png/text_chunk.h"
#include "png/utf8.h"
#include "web/core_file.h"

#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// clang-format off
EM_JS(void, js_edit_copy, (double offset, double length), {
    Module.pngchunk.editCopy(offset, length);
});
EM_JS(void, js_edit_bytes, (const std::uint8_t* bytes, std::size_t count), {
    Module.pngchunk.editBytes(bytes, count);
});
EM_JS(void, js_edit_data, (double length), {
    Module.pngchunk.editData(length);
});
EM_JS(void, js_refusal, (const char* code, int force_lifts), {
    Module.pngchunk.refusal(code, force_lifts);
});
EM_JS(void, js_repair_line, (int kind, const char* code), {
    Module.pngchunk.repairLine(kind, code);
});
EM_JS(void, js_edit_end, (int outcome, int changes, double removed_chunks, double removed_bytes), {
    Module.pngchunk.editEnd(outcome, changes, removed_chunks, removed_bytes);
});
// clang-format on

namespace {

// How an edit ended, for the worker.
enum EditOutcome : int {
    edit_written = 0,  // the steps were sent: they make the edited file
    edit_refused = 1,  // a refusal was sent
    edit_failed = 2,   // the words of the failure were sent
    edit_invalid = 3,  // repair: the result would be invalid, and nothing is written without force
};

// What a line of repair's report is.
enum RepairLine : int {
    line_mend = 0,
    line_error = 1,
    line_verdict = 2,
};

// The chunks remove is to take, gathered one call at a time.
std::vector<ChunkName> g_removed;
std::vector<std::string> g_removed_text;

void refuse(const EditPlan& plan, const Refusal& refusal, const RefusalWords& words)
{
    js_refusal(refusal_code_name(refusal.code), refusal.force_lifts ? 1 : 0);
    send_words(words_refusal, [&] {
        std::string joined;
        for (const std::string& line : refusal_text(plan, refusal, words).lines)
            joined += (joined.empty() ? "" : "\n") + line;
        return joined;
    });
    js_edit_end(edit_refused, 0, 0, 0);
}

void fail(const char* english)
{
    send_text(words_failure, english);
    js_edit_end(edit_failed, 0, 0, 0);
}

void fail_plan(PlanResult result)
{
    switch (result) {
    case PlanResult::not_png:
        fail(N_("not a PNG file"));
        break;
    case PlanResult::out_of_memory:
        fail(N_("out of memory"));
        break;
    case PlanResult::chunk_too_long:
        fail(N_("the new text chunk would be longer than 2147483647 bytes"));
        break;
    default:
        fail(N_("could not be read"));
        break;
    }
}

// A new chunk: its header, its data (insert's DATA by reference, its CRC
// computed here as it is read), its CRC. False when DATA could not be read.
bool send_chunk(const PlannedChunk& chunk)
{
    js_edit_bytes(chunk.header, sizeof chunk.header);
    if (!chunk.head.empty())
        js_edit_bytes(reinterpret_cast<const std::uint8_t*>(chunk.head.data()), chunk.head.size());
    if (!chunk.body_is_data) {
        if (chunk.body_size > 0)
            js_edit_bytes(chunk.body, chunk.body_size);
        js_edit_bytes(chunk.crc, sizeof chunk.crc);
        return true;
    }
    ChunkFramer framer;
    begin_chunk_frame(framer, chunk.header + 4, static_cast<std::uint32_t>(chunk.body_size));
    if (!read_range(g_data_window, 0, chunk.body_size, [&framer](const std::uint8_t* piece, std::size_t count) {
            feed_chunk_frame(framer, piece, count);
            return true;
        }))
        return false;
    js_edit_data(static_cast<double>(chunk.body_size));
    std::uint8_t crc[4];
    end_chunk_frame(framer, crc);
    js_edit_bytes(crc, sizeof crc);
    return true;
}

// The plan goes ahead unless a refusal `force` does not lift stops it: then
// the steps of the output, in order.
void finish(const EditPlan& plan, bool force, const RefusalWords& words)
{
    if (const Refusal* refusal = stopping_refusal(plan, force)) {
        refuse(plan, *refusal, words);
        return;
    }
    EditSteps steps;
    begin_edit_steps(steps, plan, window_source(g_window));
    EditStep step;
    while (next_edit_step(steps, step)) {
        if (step.kind == EditStepKind::copy) {
            js_edit_copy(static_cast<double>(step.offset), static_cast<double>(step.length));
        } else if (step.kind == EditStepKind::crc) {
            js_edit_bytes(step.crc, 4);
        } else if (!send_chunk(*step.chunk)) {
            fail(N_("could not be read"));
            return;
        }
    }
    if (steps.failed) {
        fail(N_("could not be read"));
        return;
    }
    js_edit_end(edit_written, plan.changes ? 1 : 0, static_cast<double>(plan.removed_chunks),
                static_cast<double>(plan.removed_bytes));
}

// A keyword as the page's user typed it (UTF-8), as files hold it (Latin-1),
// or false after sending why it cannot be one, as text --set says it.
bool keyword_from_page(const std::string& typed, std::string& latin1)
{
    std::vector<std::uint8_t> bytes(typed.size() + 1);
    std::size_t length = 0;
    if (!utf8_to_latin1(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(), bytes.data(), length)) {
        send_words(words_failure, [&typed] {
            return with_detail(_("KEYWORD must be Latin-1 (one byte per character in the file)"), typed);
        });
        js_edit_end(edit_failed, 0, 0, 0);
        return false;
    }
    const char* problem = keyword_problem_text(check_keyword(bytes.data(), length));
    if (problem != nullptr) {
        send_words(words_failure, [&typed, problem] {
            return typed.empty() ? std::string(_(problem)) : with_detail(_(problem), typed);
        });
        js_edit_end(edit_failed, 0, 0, 0);
        return false;
    }
    latin1.assign(reinterpret_cast<const char*>(bytes.data()), length);
    return true;
}

// A line of repair's report, as pngchunk-cli writes it after "FILE: ".
template <class Make>
void repair_line(RepairLine kind, const char* code, Make make)
{
    js_repair_line(kind, code);
    send_words(words_repair_line, make);
}

// A set value's usage error, in set's words.
void fail_value(const char* english, const std::string& typed)
{
    send_words(words_failure, [english, &typed] {
        return typed.empty() ? std::string(_(english)) : with_detail(_(english), typed);
    });
    js_edit_end(edit_failed, 0, 0, 0);
}

}  // namespace

extern "C" {

// remove: first the chunks to take, by number, one call each...
EMSCRIPTEN_KEEPALIVE void pngchunk_remove_clear()
{
    g_removed.clear();
    g_removed_text.clear();
}

EMSCRIPTEN_KEEPALIVE void pngchunk_remove_add(double number)
{
    ChunkName name = {};
    name.by_number = true;
    name.number = static_cast<std::uint64_t>(number);
    g_removed.push_back(name);
    g_removed_text.push_back(std::to_string(name.number));
}

// ...then the edit, as remove CHUNK... (--force when `force`).
EMSCRIPTEN_KEEPALIVE void pngchunk_remove(int force)
{
    EditPlan plan;
    const PlanResult result = plan_remove(window_source(g_window), g_removed, false, plan);
    if (result != PlanResult::planned) {
        fail_plan(result);
        return;
    }
    RefusalWords words = {"remove", nullptr, nullptr, {}};
    for (const std::string& text : g_removed_text)
        words.operands.push_back(text.c_str());
    finish(plan, force != 0, words);
}

// strip, by its default policy.
EMSCRIPTEN_KEEPALIVE void pngchunk_strip(int force)
{
    EditPlan plan;
    const StripPolicy policy;
    const PlanResult result = plan_strip(window_source(g_window), policy, plan);
    if (result != PlanResult::planned) {
        fail_plan(result);
        return;
    }
    finish(plan, force != 0, RefusalWords{"strip", nullptr, nullptr, {}});
}

// text --set KEYWORD=VALUE, or with `remove` text --delete KEYWORD. Both
// are UTF-8, `keyword_size` and `value_size` bytes long; compressed texts
// are compared up to `most_inflated` bytes (--max-size).
EMSCRIPTEN_KEEPALIVE void pngchunk_text_edit(const char* keyword, double keyword_size, const std::uint8_t* value,
                                             double value_size, int remove, int force, double most_inflated)
{
    const std::string typed(keyword, static_cast<std::size_t>(keyword_size));
    std::string latin1;
    if (!keyword_from_page(typed, latin1))
        return;
    const auto size = static_cast<std::size_t>(value_size);
    TextValue text_value;
    TextEditRun run;
    run.limit = static_cast<std::uint64_t>(most_inflated);
    if (remove != 0) {
        add_text_edit(run.edits, latin1, typed, nullptr);
    } else {
        if (!is_valid_utf8(value, size) || (size > 0 && std::memchr(value, 0, size) != nullptr)) {
            send_words(words_failure, [&typed] { return with_detail(_("VALUE is not valid text"), typed); });
            js_edit_end(edit_failed, 0, 0, 0);
            return;
        }
        set_text_value(text_value, value, size);
        add_text_edit(run.edits, latin1, typed, &text_value);
    }
    EditPlan plan;
    std::size_t failed_edit = 0;
    const PlanResult result = plan_text_edits(window_source(g_window), run, plan, failed_edit);
    if (result != PlanResult::planned) {
        fail_plan(result);
        return;
    }
    RefusalWords words = {"text", nullptr, nullptr, {typed.c_str()}};
    finish(plan, force != 0, words);
}

// insert: the worker's DATA file (`data_size` bytes) as a new chunk of the
// `type_size` bytes at `type`, placed as --at auto (0), end (1) or before
// chunk `number` (2).
EMSCRIPTEN_KEEPALIVE void pngchunk_insert(const char* type, double type_size, int where, double number,
                                          double data_size, int force, double most_inflated)
{
    const std::string typed(type, static_cast<std::size_t>(type_size));
    if (typed.size() != 4) {
        send_words(words_failure, [&typed] { return with_detail(_("TYPE must be exactly four bytes"), typed); });
        js_edit_end(edit_failed, 0, 0, 0);
        return;
    }
    InsertRequest request;
    std::memcpy(request.type, typed.data(), 4);
    request.where = where == 1 ? Where::end : where == 2 ? Where::before_chunk : Where::automatic;
    request.number = static_cast<std::uint64_t>(number);
    request.most_inflated = static_cast<std::uint64_t>(most_inflated);
    const std::string at = where == 1 ? "end" : where == 2 ? std::to_string(request.number) : "auto";
    const RefusalWords words = {"insert", typed.c_str(), at.c_str(), {}};
    // TYPE's own rules come first, before any file is read.
    EditPlan type_rules;
    if (refuse_new_type(request.type, type_rules)) {
        if (const Refusal* refusal = stopping_refusal(type_rules, force != 0)) {
            refuse(type_rules, *refusal, words);
            return;
        }
    }
    if (data_size > 2147483647.0) {
        fail(N_("too large (2147483647 bytes at most)"));
        return;
    }
    g_data_window.bytes.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
    if (g_data_window.bytes == nullptr) {
        fail(N_("out of memory"));
        return;
    }
    g_data_window.size = static_cast<std::uint64_t>(data_size);
    g_data_window.start = 0;
    g_data_window.filled = 0;
    EditPlan plan;
    const PlanResult result = plan_insert(window_source(g_window), window_source(g_data_window), request, plan);
    if (result == PlanResult::data_read_failed)
        fail(N_("could not be read"));
    else if (result != PlanResult::planned)
        fail_plan(result);
    else
        finish(plan, force != 0, words);
    g_data_window.bytes.reset();
}

// repair (--drop-bad when `drop_bad`): each mend, what stays wrong and the
// verdict, then the repaired file unless it would be invalid and not `force`.
EMSCRIPTEN_KEEPALIVE void pngchunk_repair(int drop_bad, int force, double most_inflated)
{
    RepairOptions options;
    options.drop_bad = drop_bad != 0;
    CheckSettings settings;
    settings.most_inflated_text = static_cast<std::uint64_t>(most_inflated);
    EditPlan plan;
    RepairReport report;
    PlanResult result = plan_repair(window_source(g_window), options, plan, report);
    if (result == PlanResult::planned && !judge_repair(window_source(g_window), plan, settings, report))
        result = PlanResult::read_failed;
    if (result != PlanResult::planned) {
        fail_plan(result);
        return;
    }
    const RefusalWords words = {"repair", nullptr, nullptr, {}};
    if (const Refusal* refusal = stopping_refusal(plan, force != 0)) {
        refuse(plan, *refusal, words);
        return;
    }
    for (const Repair& repair : report.repairs)
        repair_line(line_mend, repair_code_name(repair.code),
                    [&repair] { return repair_location(repair.at) + ": " + repair_message(repair); });
    // "error", like "OK", is a word scripts match: never translated.
    for (const Unrepaired& unrepaired : report.unrepaired)
        repair_line(line_error, unrepaired_code_name(unrepaired.code), [&unrepaired] {
            return "error: " + repair_location(unrepaired.at) + ": " + unrepaired_message(unrepaired);
        });
    for (const Problem& problem : report.remaining.shown) {
        if (problem.severity != Severity::error)
            continue;
        repair_line(line_error, problem_code_name(problem.code), [&problem] {
            const std::string where = problem_location(problem);
            return "error: " + (where.empty() ? std::string() : where + ": ") + problem_message(problem);
        });
    }
    const bool written = report.valid || force != 0;
    repair_line(line_verdict, report.valid ? "valid" : "invalid", [&] {
        if (report.valid)
            return std::string("OK");
        if (!plan.changes)
            return std::string(_("invalid"));
        return std::string(written ? _("invalid; written as --force asks")
                                   : _("invalid; nothing written (--force writes it)"));
    });
    if (!written) {
        js_edit_end(edit_invalid, plan.changes ? 1 : 0, 0, 0);
        return;
    }
    finish(plan, true, words);
}

// set: each value as typed (UTF-8, empty where not given): the resolution in
// dots per inch, the time (now: `now_seconds`, the page's clock, since 1970
// UTC), the gamma and the sRGB intent; `removes` is 1 for --no-dpi, 2
// --no-time, 4 --no-gamma, 8 --no-srgb, together.
EMSCRIPTEN_KEEPALIVE void pngchunk_set(const char* dpi, const char* time, const char* gamma, const char* srgb,
                                       int removes, double now_seconds, int force)
{
    SetRequest request;
    request.remove_physical = (removes & 1) != 0;
    request.remove_time = (removes & 2) != 0;
    request.remove_gamma = (removes & 4) != 0;
    request.remove_intent = (removes & 8) != 0;
    if (*dpi != '\0' && request.remove_physical)
        return fail_value(N_("give either a resolution or --no-dpi, not both"), "");
    if (*time != '\0' && request.remove_time)
        return fail_value(N_("give either --time or --no-time, not both"), "");
    if ((*gamma != '\0' || *srgb != '\0') && request.remove_gamma)
        return fail_value(N_("--no-gamma goes with neither --gamma nor --srgb"), "");
    if (*srgb != '\0' && request.remove_intent)
        return fail_value(N_("give either --srgb or --no-srgb, not both"), "");
    if (*dpi != '\0') {
        request.set_physical = true;
        request.physical.unit = 1;
        if (!read_dpi_values(dpi, request.physical.x, request.physical.y))
            return fail_value(N_("--dpi takes X or XxY, each a number above 0 and below 10000000, such as 300"), dpi);
    }
    if (*time != '\0' && !(request.set_time = read_time_value(time, static_cast<std::int64_t>(now_seconds),
                                                              request.time)))
        return fail_value(N_("--time takes now or YYYY-MM-DDTHH:MM:SS, with an offset such as "
                             "+09:00 where it is not UTC"),
                          time);
    if (*gamma != '\0' && !(request.set_gamma = read_gamma_value(gamma, request.gamma)))
        return fail_value(N_("--gamma takes a number above 0, such as 2.2 or 0.45455, "
                             "whose stored value is at least 0.00001"),
                          gamma);
    if (*srgb != '\0' && !(request.set_intent = read_intent_value(srgb, request.intent)))
        return fail_value(N_("--srgb takes perceptual, relative, saturation or absolute"), srgb);
    if (!request.set_physical && !request.set_time && !request.set_gamma && !request.set_intent &&
        !request.remove_physical && !request.remove_time && !request.remove_gamma && !request.remove_intent)
        return fail_value(N_("give a value to set or remove, such as --dpi 300"), "");
    EditPlan plan;
    const PlanResult result = plan_set(window_source(g_window), request, plan);
    if (result != PlanResult::planned) {
        fail_plan(result);
        return;
    }
    finish(plan, force != 0, RefusalWords{"set", nullptr, nullptr, {}});
}

}  // extern "C"
