// text's edits: --set, --set-file and --delete, applied in the order given to
// each FILE, all in one output pass.
//
// Each FILE is walked twice: once to learn which chunks hold the edited
// keywords, where new chunks go and whether anything changes at all; then,
// when the output is open, again to write it: unchanged ranges are copied
// from the input (inside the kernel where it can), and only the new chunks
// are written from memory.
//
// What is held: each new value once, in UTF-8 (up to the chunk limit,
// 2^31 - 1 bytes), and, made once per run when a chunk needs them, its
// Latin-1 form (for tEXt and zTXt) and its compressed forms. The image and
// every chunk that stays are never held.
#include "cli/command_line_text.h"
#include "cli/edit_guards.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/text/text_modes.h"
#include "cli/text/text_reading.h"
#include "png/chunk_builder.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/crc32.h"
#include "png/inflate.h"
#include "png/text_chunk.h"
#include "png/utf8.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Bytes held for a new value, allocated without exceptions: a value too
// large for memory is a failure with a message, not an abort.
struct Held {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool over_limit = false;  // more was offered than any chunk holds
};

bool reserve_held(Held& held, std::size_t capacity)
{
    if (capacity <= held.capacity && held.bytes != nullptr)
        return true;
    // At least one byte: an empty value is a block too, never null.
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[capacity > 0 ? capacity : 1]);
    if (bigger == nullptr)
        return false;
    if (held.size > 0)
        std::memcpy(bigger.get(), held.bytes.get(), held.size);
    held.bytes = std::move(bigger);
    held.capacity = capacity;
    return true;
}

// An InflateSink that appends to a Held, which grows by half as it fills,
// never past what a chunk's data field can hold.
bool append_held(void* context, const std::uint8_t* piece, std::size_t count)
{
    Held& held = *static_cast<Held*>(context);
    // held.size never passes kMaxChunkLength, so the difference cannot wrap.
    if (count > kMaxChunkLength - held.size) {
        held.over_limit = true;
        return false;
    }
    if (count > held.capacity - held.size) {
        std::size_t wanted = held.capacity + held.capacity / 2;
        if (wanted < held.size + count)
            wanted = held.size + count;
        if (wanted > kMaxChunkLength)
            wanted = kMaxChunkLength;
        if (!reserve_held(held, wanted))
            return false;
    }
    std::memcpy(held.bytes.get() + held.size, piece, count);
    held.size += count;
    return true;
}

// A value of the command line, and the forms of it that new chunks take.
struct NewValue {
    Held utf8;
    bool fits_latin1 = false;  // a tEXt or zTXt can hold it
    Held latin1;
    bool latin1_made = false;
    Held compressed[2];  // the zlib stream of the Latin-1 form [0] and of the UTF-8 form [1]
    bool compressed_made[2] = {false, false};
};

// The edits of one keyword, folded into what they leave.
struct KeywordEdit {
    std::string keyword;  // Latin-1, as files hold it
    std::string shown;    // as the command line gave it
    NewValue* value;      // null: every chunk of the keyword goes
    bool anchored;        // a set that takes the place of the keyword's first chunk
};

// What --compress, --itxt and --lang ask of the new chunks.
struct FormOptions {
    bool compress;
    bool itxt;
    const char* language;  // null when not given
};

struct EditRun {
    const Options& options;
    FormOptions form_options;
    std::vector<KeywordEdit> edits;
    std::vector<std::unique_ptr<NewValue>> values;
};

// What one FILE holds of an edit's keyword, and what the edit does there.
struct Found {
    std::uint64_t count = 0;  // chunks with the keyword
    WalkChunk first = {};     // the first of them
    TextHeader first_header;
    TextHeaderStatus first_status = TextHeaderStatus::ok;
    bool keep = false;        // the file holds exactly what the edit asks for
    TextForm form;            // a set's new chunk: its form,
    std::string fields;       // the fields in front of its text,
    const std::uint8_t* text = nullptr;  // and its text as stored
    std::size_t text_size = 0;
};

struct FilePlan {
    std::vector<Found> found;   // one for each edit
    std::uint64_t insertion;    // where new keywords go: the first IDAT (or IEND)
    bool holds_credentials;
    bool changes;
};

enum class FileResult { done, failed, refused };

// --- Reading the command line --------------------------------------------------

// Folds one edit into the edits so far, as applying them in order would
// leave the file: the last edit of a keyword decides, and a set that follows
// a delete of its keyword adds a new chunk rather than taking the place of
// the old ones.
void fold_edit(EditRun& run, const std::string& keyword, const std::string& shown, NewValue* value)
{
    for (std::size_t i = 0; i < run.edits.size(); ++i) {
        KeywordEdit& edit = run.edits[i];
        if (edit.keyword != keyword)
            continue;
        if (value == nullptr || edit.value != nullptr) {
            edit.value = value;
            return;
        }
        // Set after a delete: a new chunk, in the order the sets came.
        run.edits.erase(run.edits.begin() + static_cast<std::ptrdiff_t>(i));
        run.edits.push_back(KeywordEdit{keyword, shown, value, false});
        return;
    }
    run.edits.push_back(KeywordEdit{keyword, shown, value, true});
}

// The value file of a --set-file, read whole. kExitDone, or the status after
// reporting why not: a file that is not UTF-8 text is wrong content (1); a NUL
// byte, which no text chunk may hold, is refused (2).
int read_value_file(const char* path, Held& value)
{
    InputStream input = closed_input();
    if (!open_reported(input, path, InputKind::data))
        return kExitFailed;
    // open_reported allows at most 2^31 - 1 bytes.
    const auto size = static_cast<std::size_t>(input.size);
    std::size_t got = 0;
    bool read = reserve_held(value, size);
    if (!read)
        report_failure(input_name(path).c_str(), _("out of memory"));
    else if (!(read = read_at(input, 0, value.bytes.get(), size, got) && got == size))
        report_failure(input_name(path).c_str(), _("could not be read"));
    close_input(input);
    if (!read)
        return kExitFailed;
    value.size = size;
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

// Reads the edits; kExitDone, or the status after reporting the problem.
// Usage errors come first, before any file is read.
int read_edits(EditRun& run, const std::vector<const char*>& files)
{
    const Options& options = run.options;
    std::vector<std::pair<NewValue*, const char*>> value_files;
    bool sets = false;
    int standard_inputs = 0;
    for (const char* path : files)
        standard_inputs += is_standard_stream(path) ? 1 : 0;
    for (const TextEdit& edit : options.edits) {
        const char* argument = edit.argument;
        std::string keyword;
        if (edit.kind == TextEdit::remove) {
            if (!keyword_from_argument(argument, std::strlen(argument), keyword))
                return kExitUsage;
            fold_edit(run, keyword, argument, nullptr);
            continue;
        }
        const char* equals = std::strchr(argument, '=');
        if (equals == nullptr)
            return report_usage(with_detail(edit.kind == TextEdit::set ? _("--set takes KEYWORD=VALUE")
                                                                       : _("--set-file takes KEYWORD=PATH"),
                                            argument),
                                "text");
        const auto keyword_length = static_cast<std::size_t>(equals - argument);
        if (!keyword_from_argument(argument, keyword_length, keyword))
            return kExitUsage;
        run.values.push_back(std::make_unique<NewValue>());
        NewValue* value = run.values.back().get();
        if (edit.kind == TextEdit::set) {
            std::string utf8;
            if (!argument_to_utf8(equals + 1, utf8))
                return report_usage(with_detail(_("VALUE is not valid text"), argument), "text");
            if (!reserve_held(value->utf8, utf8.size())) {
                report_error(_("out of memory"));
                return kExitFailed;
            }
            if (!utf8.empty())
                std::memcpy(value->utf8.bytes.get(), utf8.data(), utf8.size());
            value->utf8.size = utf8.size();
        } else {
            value_files.emplace_back(value, equals + 1);
            standard_inputs += is_standard_stream(equals + 1) ? 1 : 0;
        }
        fold_edit(run, keyword, std::string(argument, keyword_length), value);
        sets = true;
    }
    if (options.lang != nullptr && !is_language_tag(options.lang, std::strlen(options.lang)))
        return report_usage(with_detail(_("TAG is not a language tag (such as ja or en-US)"), options.lang), "text");
    if (!sets) {
        for (const auto& [bit, name] : {std::pair{kOptionCompress, "--compress"}, std::pair{kOptionItxt, "--itxt"},
                                        std::pair{kOptionLang, "--lang"}})
            if (options.has(bit))
                return report_usage(with_detail(_("option applies to --set and --set-file only"), name), "text");
    }
    if (standard_inputs > 1)
        return report_usage(_("standard input (-) can be read only once"), "text");

    for (const auto& [value, path] : value_files) {
        const int status = read_value_file(path, value->utf8);
        if (status != kExitDone)
            return status;
    }
    for (const auto& value : run.values)
        value->fits_latin1 = fits_latin1_text(value->utf8.bytes.get(), value->utf8.size);
    return kExitDone;
}

// The output of each FILE: -o OUT for one FILE, or -i for any number of
// them. Null after reporting the usage error.
const char* check_targets(const Options& options, const std::vector<const char*>& files)
{
    if (options.has(kOptionInPlace) && options.has(kOptionOutput)) {
        report_usage(_("give either -o OUT or -i, not both"), "text");
        return nullptr;
    }
    if (options.has(kOptionOutput)) {
        if (files.size() > 1) {
            report_usage(_("-o OUT takes one FILE; -i edits several"), "text");
            return nullptr;
        }
        return options.output;
    }
    if (!options.has(kOptionInPlace)) {
        report_usage(_("give -o OUT, or -i to replace FILE"), "text");
        return nullptr;
    }
    for (const char* file : files)
        if (is_standard_stream(file)) {
            report_usage(_("-i cannot replace standard input"), "text");
            return nullptr;
        }
    return "";  // each FILE itself
}

// --- One FILE ----------------------------------------------------------------------

// The edit of `keyword`, or null.
const KeywordEdit* edit_of(const EditRun& run, const std::string& keyword, std::size_t& index)
{
    for (index = 0; index < run.edits.size(); ++index)
        if (run.edits[index].keyword == keyword)
            return &run.edits[index];
    return nullptr;
}

// The edit whose keyword `chunk` holds, when it is a text chunk with one. False on a read error.
bool match_chunk(const EditRun& run, InputReader& reader, const WalkChunk& chunk, const KeywordEdit*& edit,
                 std::size_t& index, TextHeader& header, TextHeaderStatus& status)
{
    edit = nullptr;
    if (text_chunk_type(chunk.type) == TextChunkType::none)
        return true;
    if (!read_text_header(reader, chunk, header, status))
        return false;
    if (has_keyword(status))
        edit = edit_of(run, header.keyword, index);
    return true;
}

// Walks FILE once: where its chunks of the edited keywords are, where new
// chunks go, whether it holds content credentials.
FindResult survey_file(const EditRun& run, InputReader& reader, FilePlan& plan)
{
    plan.found.assign(run.edits.size(), Found{});
    plan.holds_credentials = false;
    plan.changes = false;
    ChunkWalk walk;
    switch (start_walk(walk, reader_source(reader))) {
    case WalkStart::not_png:
        return FindResult::not_png;
    case WalkStart::read_failed:
        return FindResult::read_failed;
    case WalkStart::png:
        break;
    }
    bool placed = false;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        plan.holds_credentials = plan.holds_credentials || is_content_credentials(chunk.type);
        // Before the image data, where readers that stop there still see
        // them; before IEND in a file without IDAT.
        if (!placed && (same_type(chunk.type, "IDAT") || same_type(chunk.type, "IEND"))) {
            plan.insertion = chunk.offset;
            placed = true;
        }
        const KeywordEdit* edit = nullptr;
        std::size_t index = 0;
        TextHeader header;
        TextHeaderStatus status = TextHeaderStatus::ok;
        if (!match_chunk(run, reader, chunk, edit, index, header, status))
            return FindResult::read_failed;
        if (edit == nullptr)
            continue;
        Found& found = plan.found[index];
        if (found.count++ == 0) {
            found.first = chunk;
            found.first_header = header;
            found.first_status = status;
        }
    }
    if (walk.failed)
        return FindResult::read_failed;
    if (!placed)
        plan.insertion = walk.next;  // after the last whole chunk
    return FindResult::found;
}

// The form of a set's new chunk. Replacing a chunk, it keeps that chunk's
// form (type, compression, language, translated keyword) in all that the
// options do not change and the value fits: a value that a tEXt or zTXt
// cannot hold makes it an iTXt, --compress compresses it, --itxt makes it an
// iTXt, and --lang gives it a language (the translated keyword stays only
// with the same language). A new keyword's chunk is tEXt (zTXt with
// --compress) when the value is Latin-1 and neither --itxt nor --lang is
// given, otherwise iTXt.
TextForm choose_form(const Found* original, const NewValue& value, const FormOptions& options)
{
    TextForm form;
    bool international = options.itxt || options.language != nullptr || !value.fits_latin1;
    form.compressed = options.compress;
    if (original != nullptr) {
        const TextHeader& header = original->first_header;
        international = international || header.type == TextChunkType::iTXt;
        form.compressed = form.compressed || header.compressed;
        if (header.type == TextChunkType::iTXt && original->first_status == TextHeaderStatus::ok) {
            form.language = header.language;
            form.translated_keyword = header.translated_keyword;
        }
    }
    if (options.language != nullptr && form.language != options.language) {
        form.language = options.language;
        form.translated_keyword.clear();
    }
    form.type = international ? TextChunkType::iTXt : form.compressed ? TextChunkType::zTXt : TextChunkType::tEXt;
    return form;
}

struct Comparison {
    const Held* value;
    std::size_t matched;  // bytes of the value the text has matched so far
};

bool compare_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& comparison = *static_cast<Comparison*>(context);
    const Held& value = *comparison.value;
    if (count > value.size - comparison.matched ||
        std::memcmp(value.bytes.get() + comparison.matched, piece, count) != 0)
        return false;
    comparison.matched += count;
    return true;
}

// True when the chunk's text decodes to exactly `value`. False when it
// differs, cannot be decoded, or the input could not be read: in each case
// the chunk is written anew.
bool holds_value(InputReader& reader, const Found& found, const Held& value, std::uint64_t limit)
{
    Comparison comparison = {&value, 0};
    const char* problem = nullptr;
    return decode_text(reader, found.first, found.first_header, limit, compare_piece, &comparison, problem) ==
               DecodeResult::decoded &&
           comparison.matched == value.size;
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

// Decides what each edit does to this FILE, and whether the FILE changes.
void decide_edits(const EditRun& run, InputReader& reader, FilePlan& plan)
{
    for (std::size_t i = 0; i < run.edits.size(); ++i) {
        const KeywordEdit& edit = run.edits[i];
        Found& found = plan.found[i];
        if (edit.value == nullptr) {
            plan.changes = plan.changes || found.count > 0;
            continue;
        }
        const bool replaces = edit.anchored && found.count > 0;
        found.form = choose_form(replaces ? &found : nullptr, *edit.value, run.form_options);
        // The one chunk of the keyword already holds this value in this form:
        // nothing to write, and -i leaves the file alone.
        found.keep = replaces && found.count == 1 && found.first_status == TextHeaderStatus::ok &&
                     found.first_header.keyword_problem == KeywordProblem::none &&
                     form_of(found.first_header) == found.form &&
                     holds_value(reader, found, edit.value->utf8, run.options.max_size);
        plan.changes = plan.changes || !found.keep;
    }
}

// The text of `value` as a chunk of `form` stores it, made once per run.
// False after reporting why it cannot be had.
bool stored_text(NewValue& value, const TextForm& form, const KeywordEdit& edit, Found& found, const char* file)
{
    const bool latin1 = form.type != TextChunkType::iTXt;
    Held* plain = &value.utf8;
    if (latin1) {
        if (!value.latin1_made) {
            std::size_t length = 0;
            if (!reserve_held(value.latin1, value.utf8.size)) {
                report_failure(input_name(file).c_str(), with_detail(edit.shown.c_str(), _("out of memory")));
                return false;
            }
            // The value fits Latin-1: it was checked when it was read.
            utf8_to_latin1(value.utf8.bytes.get(), value.utf8.size, value.latin1.bytes.get(), length);
            value.latin1.size = length;
            value.latin1_made = true;
        }
        plain = &value.latin1;
    }
    if (!form.compressed) {
        found.text = plain->bytes.get();
        found.text_size = plain->size;
        return true;
    }
    const int which = latin1 ? 0 : 1;
    Held& compressed = value.compressed[which];
    if (!value.compressed_made[which]) {
        // Room for a typical compressed text first; it grows when needed.
        if (!reserve_held(compressed, plain->size / 4 + 64) ||
            !deflate_all(plain->bytes.get(), plain->size, append_held, &compressed)) {
            report_failure(input_name(file).c_str(),
                           with_detail(edit.shown.c_str(),
                                       compressed.over_limit
                                           ? _("the new text chunk would be longer than 2147483647 bytes")
                                           : _("out of memory")));
            return false;
        }
        value.compressed_made[which] = true;
    }
    found.text = compressed.bytes.get();
    found.text_size = compressed.size;
    return true;
}

// Makes the new chunks of this FILE's sets. False after reporting a failure.
bool build_new_chunks(EditRun& run, FilePlan& plan, const char* file)
{
    for (std::size_t i = 0; i < run.edits.size(); ++i) {
        const KeywordEdit& edit = run.edits[i];
        Found& found = plan.found[i];
        if (edit.value == nullptr || found.keep)
            continue;
        if (!stored_text(*edit.value, found.form, edit, found, file))
            return false;
        found.fields = text_fields(edit.keyword, found.form);
        if (found.text_size > kMaxChunkLength - found.fields.size()) {
            report_failure(input_name(file).c_str(),
                           with_detail(edit.shown.c_str(), _("the new text chunk would be longer than 2147483647 bytes")));
            return false;
        }
    }
    return true;
}

bool write_new_chunk(Output& out, const Found& found)
{
    const std::uint8_t* type = text_chunk_type_bytes(found.form.type);
    // build_new_chunks checked that the sum fits a chunk.
    const auto length = static_cast<std::uint32_t>(found.fields.size() + found.text_size);
    std::uint8_t header[kDataOffset];
    build_chunk_header(header, length, type);
    std::uint32_t crc = start_chunk_crc(type);
    crc = crc32_update(crc, found.fields.data(), found.fields.size());
    crc = crc32_update(crc, found.text, found.text_size);
    std::uint8_t crc_field[4];
    store_be32(crc_field, crc);
    return write_output(out.stream, header, sizeof header) &&
           write_output(out.stream, found.fields.data(), found.fields.size()) &&
           write_output(out.stream, found.text, found.text_size) &&
           write_output(out.stream, crc_field, sizeof crc_field);
}

// The new chunks that go where new keywords go, in the order of their edits.
bool write_added_chunks(const EditRun& run, const FilePlan& plan, Output& out)
{
    for (std::size_t i = 0; i < run.edits.size(); ++i) {
        const KeywordEdit& edit = run.edits[i];
        const Found& found = plan.found[i];
        const bool added = edit.value != nullptr && !found.keep && !(edit.anchored && found.count > 0);
        if (added && !write_new_chunk(out, found))
            return false;
    }
    return true;
}

// The output pass: the FILE as it was, but for the chunks of the edited
// keywords, which go, and the new chunks, each where it belongs.
bool write_edited_file(const EditRun& run, const FilePlan& plan, InputStream& input, InputReader& reader,
                       Output& out)
{
    ChunkWalk walk;
    if (start_walk(walk, reader_source(reader)) != WalkStart::png)
        return false;
    std::uint64_t copied = 0;  // everything in front of this offset is written
    const auto copy_up_to = [&](std::uint64_t end) {
        const bool ok = copy_to_output(input, copied, end - copied, out.stream);
        copied = end;
        return ok;
    };
    bool added = false;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        if (!added && chunk.offset == plan.insertion) {
            if (!copy_up_to(chunk.offset) || !write_added_chunks(run, plan, out))
                return false;
            added = true;
        }
        const KeywordEdit* edit = nullptr;
        std::size_t index = 0;
        TextHeader header;
        TextHeaderStatus status = TextHeaderStatus::ok;
        if (!match_chunk(run, reader, chunk, edit, index, header, status))
            return false;
        if (edit == nullptr || plan.found[index].keep)
            continue;
        // The chunk goes; a set's new chunk takes the place of the first.
        if (!copy_up_to(chunk.offset))
            return false;
        copied = chunk.offset + chunk.length + kChunkOverhead;
        const Found& found = plan.found[index];
        if (edit->value != nullptr && edit->anchored && chunk.index == found.first.index &&
            !write_new_chunk(out, found))
            return false;
    }
    if (walk.failed)
        return false;
    if (!added && (!copy_up_to(plan.insertion) || !write_added_chunks(run, plan, out)))
        return false;
    return copy_up_to(input.size);
}

FileResult edit_open_file(EditRun& run, const char* file, const char* out_path, InputStream& input)
{
    InputReader reader = make_reader(input, kDataReadSize);
    FilePlan plan;
    const FindResult surveyed = survey_file(run, reader, plan);
    if (surveyed != FindResult::found) {
        report_find(file, surveyed, "");
        return FileResult::failed;
    }
    decide_edits(run, reader, plan);
    const bool in_place = run.options.has(kOptionInPlace);
    if (!plan.changes && in_place)
        return FileResult::done;  // nothing changes: the file is not written at all
    if (plan.changes &&
        !credentials_allow_edit(file, plan.holds_credentials, false, run.options.has(kOptionForce)))
        return FileResult::refused;
    if (!build_new_chunks(run, plan, file))
        return FileResult::failed;
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, in_place ? file : out_path, inputs, 1);
    if (done)
        done = finish_output(out, write_edited_file(run, plan, input, reader, out));
    close_output(out);
    return done ? FileResult::done : FileResult::failed;
}

FileResult edit_file(EditRun& run, const char* file, const char* out_path)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return FileResult::failed;
    const FileResult result = edit_open_file(run, file, out_path, input);
    close_input(input);
    return result;
}

}  // namespace

int edit_texts(const std::vector<const char*>& files, const Options& options)
{
    const char* out_path = check_targets(options, files);
    if (out_path == nullptr)
        return kExitUsage;
    EditRun run = {options, {options.has(kOptionCompress), options.has(kOptionItxt), options.lang}, {}, {}};
    const int status = read_edits(run, files);
    if (status != kExitDone)
        return status;
    // Each FILE on its own, whatever became of the others. A refusal that
    // --force lifts weighs most, as it would for one FILE.
    bool failed = false;
    bool refused = false;
    for (const char* file : files) {
        const FileResult result = edit_file(run, file, out_path);
        failed = failed || result == FileResult::failed;
        refused = refused || result == FileResult::refused;
    }
    return refused ? kExitUsage : failed ? kExitFailed : kExitDone;
}
