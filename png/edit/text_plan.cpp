#include "png/edit/text_plan.h"

#include "png/check/check_contents.h"
#include "png/check/chunk_check.h"
#include "png/chunk_builder.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/edit/placement.h"
#include "png/inflate.h"

#include <algorithm>
#include <cstring>

namespace {

// What one file holds of an edit's keyword, and what the edit does there.
struct Found {
    std::uint64_t count = 0;  // chunks with the keyword
    WalkChunk first = {};     // the first of them
    TextHeader first_header;
    TextHeaderStatus first_status = TextHeaderStatus::ok;
    bool keep = false;        // the file holds exactly what the edit asks for
    TextForm form;            // a set's new chunk: its form
};

struct FileSurvey {
    std::vector<Found> found;        // one for each edit
    std::uint64_t insertion = 0;     // where new keywords go: the first IDAT (or IEND)
    std::uint64_t iend = kNoChunk;   // the first IEND's number
    bool holds_credentials = false;
};

// The fields in front of the text of `chunk`, from as many of its first
// bytes as the source gives at once. False when the source failed.
bool read_header(const ChunkSource& file, const WalkChunk& chunk, TextHeader& header, TextHeaderStatus& status)
{
    const std::size_t available = chunk.length < file.most_piece ? chunk.length : file.most_piece;
    const std::uint8_t* data = available > 0 ? file.bytes_at(file, chunk.offset + kDataOffset, available) : nullptr;
    if (available > 0 && data == nullptr)
        return false;
    status = parse_text_header(text_chunk_type(chunk.type), data, available, chunk.length, header);
    return true;
}

std::size_t edit_of(const TextEditRun& run, const std::string& keyword)
{
    for (std::size_t i = 0; i < run.edits.size(); ++i)
        if (run.edits[i].keyword == keyword)
            return i;
    return run.edits.size();
}

PlanResult survey_file(const ChunkSource& file, const TextEditRun& run, FileSurvey& survey)
{
    survey.found.assign(run.edits.size(), Found{});
    ChunkWalk walk;
    const PlanResult started = start_plan_walk(walk, file);
    if (started != PlanResult::planned)
        return started;
    ChunkLayout layout;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        note_chunk(layout, chunk);
        survey.holds_credentials = survey.holds_credentials || seals_file(chunk.type);
        if (text_chunk_type(chunk.type) == TextChunkType::none)
            continue;
        TextHeader header;
        TextHeaderStatus status = TextHeaderStatus::ok;
        if (!read_header(file, chunk, header, status))
            return PlanResult::read_failed;
        if (status == TextHeaderStatus::no_keyword_end)
            continue;  // no keyword any edit could name
        const std::size_t index = edit_of(run, header.keyword);
        if (index == run.edits.size())
            continue;
        Found& found = survey.found[index];
        if (found.count++ == 0) {
            found.first = chunk;
            found.first_header = header;
            found.first_status = status;
        }
    }
    if (walk.failed)
        return PlanResult::read_failed;
    layout.stop = walk.next;
    survey.iend = layout.iend;
    // Where insert puts a text chunk: before the image data, where readers
    // that stop there still see it (before IEND without IDAT, or after the
    // last whole chunk without either).
    Placement place = {0, false, 0};
    place_new_chunk(layout, text_chunk_type_bytes(TextChunkType::tEXt), Where::automatic, 0, place);
    survey.insertion = place.offset;
    return PlanResult::planned;
}

TextForm form_of(const TextHeader& header)
{
    TextForm form;
    form.type = header.type;
    form.compressed = header.compressed;
    form.language = header.language;
    form.translated_keyword = header.translated_keyword;
    return form;
}

struct Comparison {
    TextDecoder decoder;
    const TextValue* value;
    std::size_t matched;  // bytes of the value the text has matched so far
    TextStatus status;
};

bool compare_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& comparison = *static_cast<Comparison*>(context);
    const TextValue& value = *comparison.value;
    if (count > value.size - comparison.matched || std::memcmp(value.utf8 + comparison.matched, piece, count) != 0)
        return false;
    comparison.matched += count;
    return true;
}

bool feed_comparison(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& comparison = *static_cast<Comparison*>(context);
    comparison.status = feed_text_decode(comparison.decoder, piece, count);
    return comparison.status == TextStatus::more;
}

// True when the chunk's text decodes to exactly `value`. False when it
// differs, cannot be decoded, or the source failed: in each case the chunk
// is written anew.
bool holds_value(const ChunkSource& file, const Found& found, const TextValue& value, std::uint64_t limit)
{
    Comparison comparison;
    comparison.value = &value;
    comparison.matched = 0;
    comparison.status = TextStatus::more;
    if (!begin_text_decode(comparison.decoder, found.first_header, limit, compare_piece, &comparison))
        return false;
    const WalkChunk& chunk = found.first;
    const std::uint64_t start = chunk.offset + kDataOffset + found.first_header.text_offset;
    const bool read = read_source_range(file, start, chunk.length - found.first_header.text_offset,
                                        feed_comparison, &comparison);
    if (!read || comparison.status != TextStatus::more) {
        release_text_decode(comparison.decoder);
        return false;
    }
    return finish_text_decode(comparison.decoder) == TextStatus::done && comparison.matched == value.size;
}

// The text of `value` as a chunk of `form` stores it, made once for the
// run. False when out of memory or too long for a chunk (`too_long`).
bool stored_text(TextValue& value, const TextForm& form, const std::uint8_t*& text, std::size_t& size,
                 bool& too_long)
{
    too_long = false;
    const bool latin1 = form.type != TextChunkType::iTXt;
    const std::uint8_t* plain = value.utf8;
    std::size_t plain_size = value.size;
    if (latin1) {
        if (!value.latin1_made) {
            std::size_t length = 0;
            if (!reserve_bytes(value.latin1, value.size))
                return false;
            // The value fits Latin-1: the form is chosen so.
            utf8_to_latin1(value.utf8, value.size, value.latin1.bytes.get(), length);
            value.latin1.size = length;
            value.latin1_made = true;
        }
        plain = value.latin1.bytes.get();
        plain_size = value.latin1.size;
    }
    if (!form.compressed) {
        text = plain;
        size = plain_size;
        return true;
    }
    const int which = latin1 ? 0 : 1;
    HeldBytes& compressed = value.compressed[which];
    if (!value.compressed_made[which]) {
        // Room for a typical compressed text first; it grows when needed.
        if (!reserve_bytes(compressed, plain_size / 4 + 64) ||
            !deflate_all(plain, plain_size, append_bytes, &compressed)) {
            too_long = compressed.over_limit;
            return false;
        }
        value.compressed_made[which] = true;
    }
    text = compressed.bytes.get();
    size = compressed.size;
    return true;
}

}  // namespace

void set_text_value(TextValue& value, const std::uint8_t* utf8, std::size_t size)
{
    value.utf8 = utf8;
    value.size = size;
    value.fits_latin1 = fits_latin1_text(utf8, size);
}

void add_text_edit(std::vector<TextEdit>& edits, const std::string& keyword, const std::string& shown,
                   TextValue* value)
{
    for (std::size_t i = 0; i < edits.size(); ++i) {
        TextEdit& edit = edits[i];
        if (edit.keyword != keyword)
            continue;
        if (value == nullptr || edit.value != nullptr) {
            edit.value = value;
            return;
        }
        // Set after a delete: a new chunk, in the order the sets came.
        edits.erase(edits.begin() + static_cast<std::ptrdiff_t>(i));
        edits.push_back(TextEdit{keyword, shown, value, false});
        return;
    }
    edits.push_back(TextEdit{keyword, shown, value, true});
}

TextForm choose_text_form(const TextHeader* original, bool original_ok, const TextValue& value,
                          const TextFormOptions& options)
{
    TextForm form;
    bool international = options.itxt || options.has_language || !value.fits_latin1;
    form.compressed = options.compress;
    if (original != nullptr) {
        international = international || original->type == TextChunkType::iTXt;
        form.compressed = form.compressed || original->compressed;
        if (original->type == TextChunkType::iTXt && original_ok) {
            form.language = original->language;
            form.translated_keyword = original->translated_keyword;
        }
    }
    if (options.has_language && form.language != options.language) {
        form.language = options.language;
        form.translated_keyword.clear();
    }
    form.type = international ? TextChunkType::iTXt : form.compressed ? TextChunkType::zTXt : TextChunkType::tEXt;
    return form;
}

PlanResult plan_text_edits(const ChunkSource& file, TextEditRun& run, EditPlan& plan, std::size_t& failed_edit)
{
    plan = EditPlan{};
    plan.end = file.size;
    FileSurvey survey;
    const PlanResult surveyed = survey_file(file, run, survey);
    if (surveyed != PlanResult::planned)
        return surveyed;

    // What each edit does to this file, and whether the file changes.
    for (std::size_t i = 0; i < run.edits.size(); ++i) {
        const TextEdit& edit = run.edits[i];
        Found& found = survey.found[i];
        if (edit.value == nullptr) {
            if (found.count > 0) {
                plan.drops.keywords.insert(edit.keyword);
                plan.changes = true;
                plan.notices.push_back(Notice{NoticeCode::text_deleted, i});
            }
            continue;
        }
        const bool replaces = edit.anchored && found.count > 0;
        const bool after_iend = replaces && survey.iend != kNoChunk && found.first.index > survey.iend;
        found.form = choose_text_form(replaces ? &found.first_header : nullptr,
                                      found.first_status == TextHeaderStatus::ok, *edit.value, run.options);
        // The one chunk of the keyword already holds this value in this form,
        // where readers see it: nothing to write.
        found.keep = replaces && !after_iend && found.count == 1 && found.first_status == TextHeaderStatus::ok &&
                     found.first_header.keyword_problem == KeywordProblem::none &&
                     form_of(found.first_header) == found.form &&
                     holds_value(file, found, *edit.value, run.limit);
        if (found.keep)
            continue;
        plan.changes = true;
        if (found.count > 0)
            plan.drops.keywords.insert(edit.keyword);
        plan.notices.push_back(Notice{NoticeCode::text_set, i});
        if (after_iend)
            plan.notices.push_back(Notice{NoticeCode::moved_before_image_data, i});

        // The new chunk.
        const std::uint8_t* text = nullptr;
        std::size_t text_size = 0;
        bool too_long = false;
        if (!stored_text(*edit.value, found.form, text, text_size, too_long)) {
            failed_edit = i;
            return too_long ? PlanResult::chunk_too_long : PlanResult::out_of_memory;
        }
        PlannedChunk chunk = {};
        chunk.head = text_fields(edit.keyword, found.form);
        if (text_size > kMaxChunkLength - chunk.head.size()) {
            failed_edit = i;
            return PlanResult::chunk_too_long;
        }
        const auto length = static_cast<std::uint32_t>(chunk.head.size() + text_size);
        const std::uint8_t* type = text_chunk_type_bytes(found.form.type);
        ChunkFramer framer;
        begin_chunk_frame(framer, type, length);
        feed_chunk_frame(framer, reinterpret_cast<const std::uint8_t*>(chunk.head.data()), chunk.head.size());
        if (text_size > 0)
            feed_chunk_frame(framer, text, text_size);
        std::memcpy(chunk.header, framer.header, sizeof chunk.header);
        end_chunk_frame(framer, chunk.crc);
        chunk.body = text;
        chunk.body_size = text_size;
        chunk.replaces = replaces && !after_iend;
        chunk.before = chunk.replaces ? found.first.offset : survey.insertion;

        // What check would say of it: the rules of text chunks, whatever the image.
        ImageFacts facts{};
        ProblemList problems;
        judge_new_chunk_held(type, reinterpret_cast<const std::uint8_t*>(chunk.head.data()), chunk.head.size(),
                             text, text_size, NewChunkPlace{&facts, true}, run.limit, problems);
        for (const Problem& problem : problems.shown)
            if (problem.severity == Severity::error) {
                Refusal& refusal = add_refusal(plan, RefusalCode::invalid_result, type);
                refusal.operand = i;
                refusal.problem = problem.code;
                std::memcpy(refusal.values, problem.values, sizeof refusal.values);
            }
        // What the file's own rules allow but common readers refuse to open.
        for (const Problem& problem : problems.shown)
            if (problem.code == ProblemCode::compressed_text_too_large_for_readers) {
                Refusal& refusal = add_refusal(plan, RefusalCode::text_too_large_for_readers, type);
                refusal.operand = i;
                refusal.values[0] = problem.values[0];
            }
        // The value alone past the readers' total for a whole file; the
        // file's other texts are left to check, which inflates them all.
        const std::uint64_t characters = text_characters(TextChunkType::iTXt, edit.value->utf8, edit.value->size);
        if (readers_refuse_text_total(characters)) {
            Refusal& refusal = add_refusal(plan, RefusalCode::texts_too_large_for_readers, type);
            refusal.operand = i;
            refusal.values[0] = characters;
        }
        plan.added.push_back(chunk);
    }
    // In output order: where each goes, and among those at one place, in the order of their edits.
    std::stable_sort(plan.added.begin(), plan.added.end(),
                     [](const PlannedChunk& a, const PlannedChunk& b) { return a.before < b.before; });
    if (plan.changes && survey.holds_credentials)
        add_refusal(plan, RefusalCode::content_credentials, kContentCredentialsType);
    return PlanResult::planned;
}
