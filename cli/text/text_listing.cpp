// text's listing of each FILE's text chunks, as lines for a person or as
// JSON Lines, and --get, the one value as it is.
//
// Texts stream from the file to standard output, never held whole: a text is
// first decoded once without output to learn whether it decodes at all, then
// again on its way out, so that a listing never shows half a text followed by
// an error, and --get writes nothing when the text is broken.
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/json.h"
#include "cli/listing_frame.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/shown_text.h"
#include "cli/standard_output.h"
#include "cli/text/text_modes.h"
#include "cli/text/text_reading.h"
#include "platform/console_io.h"
#include "platform/standard_streams.h"
#include "png/chunk_format.h"
#include "png/text_chunk.h"
#include "png/utf8.h"

#include <cctype>
#include <cstring>

namespace {

// Indent of a text's lines under its heading in the listing.
const char kTextIndent[] = "    ";

// At a terminal a text shows at most this much before the note of the rest:
// a screenful, whether the text has many short lines or one long line (a
// JSON workflow can be megabytes on one line).
constexpr std::uint64_t kTerminalLines = 10;
constexpr std::uint64_t kTerminalBytes = 2048;

struct Listing {
    ListingStyle style;
    std::uint64_t limit;
    bool keywords_only;  // --keywords
};

// One text chunk, read so far: its fields and why its text cannot be had.
struct TextEntry {
    WalkChunk chunk;
    TextHeader header;
    TextHeaderStatus status;
    const char* problem;  // English (N_()), or null
};

const char* type_name(TextChunkType type)
{
    switch (type) {
    case TextChunkType::zTXt:
        return "zTXt";
    case TextChunkType::iTXt:
        return "iTXt";
    default:
        return "tEXt";
    }
}

std::string keyword_utf8(const TextHeader& header)
{
    return latin1_to_utf8(reinterpret_cast<const std::uint8_t*>(header.keyword.data()), header.keyword.size());
}

// Bytes from a file that should be UTF-8 but need not be (a damaged
// chunk's language tag or translated keyword): each invalid sequence as
// U+FFFD, so the JSON stays valid.
std::string lossy_utf8(const std::string& bytes)
{
    std::string utf8;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Utf8Char c = read_utf8_char(data + at, bytes.size() - at);
        utf8.append(c.valid ? bytes.data() + at : "\xEF\xBF\xBD", c.valid ? c.length : 3);
        at += c.length;
    }
    return utf8;
}

bool escape_json_piece(void* out, const std::uint8_t* piece, std::size_t count)
{
    auto& buffer = *static_cast<OutBuffer*>(out);
    append_json_escaped(buffer, reinterpret_cast<const char*>(piece), count);
    return !buffer.failed;
}

// Reads the chunk's fields and learns whether its text decodes. False when
// the input could not be read.
bool read_entry(InputReader& reader, const WalkChunk& chunk, std::uint64_t limit, TextEntry& entry)
{
    entry.chunk = chunk;
    if (!read_text_header(reader, chunk, entry.header, entry.status))
        return false;
    entry.problem = header_problem(entry.status, entry.header.keyword_problem);
    if (entry.problem != nullptr)
        return true;
    return text_decodes(reader, chunk, entry.header, limit, entry.problem) != DecodeResult::read_failed;
}

// Writes the entry's text through `sink`; false when the input could not be read.
bool write_text(InputReader& reader, const TextEntry& entry, std::uint64_t limit, TextSink sink, void* context)
{
    const char* problem = nullptr;
    return decode_text(reader, entry.chunk, entry.header, limit, sink, context, problem) !=
           DecodeResult::read_failed;
}

bool count_piece(void* context, const std::uint8_t*, std::size_t count)
{
    *static_cast<std::uint64_t*>(context) += count;
    return true;
}

// The size of the entry's text in UTF-8; false when the input could not be read.
bool measure_text(InputReader& reader, const TextEntry& entry, std::uint64_t limit, std::uint64_t& size)
{
    size = 0;
    return write_text(reader, entry, limit, count_piece, &size);
}

// The members every entry of a JSON listing starts with: chunk, type, keyword.
void append_json_entry_start(OutBuffer& out, const TextEntry& entry, bool first)
{
    append(out, first ? "{\"chunk\":" : ",{\"chunk\":");
    append_number(out, entry.chunk.index);
    append(out, ",\"type\":\"");
    append(out, type_name(entry.header.type));
    append(out, "\",\"keyword\":");
    const std::string keyword = keyword_utf8(entry.header);
    append_json_string(out, keyword.data(), keyword.size());
}

bool list_json_entry(Listing& run, InputReader& reader, const TextEntry& entry, bool first)
{
    OutBuffer& out = run.style.out;
    append_json_entry_start(out, entry, first);
    if (entry.problem != nullptr) {
        append(out, ",\"error\":");
        append_json_string(out, entry.problem);
    } else {
        append(out, ",\"text\":\"");
        if (!write_text(reader, entry, run.limit, escape_json_piece, &out)) {
            append(out, "\"}");  // the line stays whole; its "error" says the file failed
            return false;
        }
        append(out, "\"");
    }
    append(out, entry.header.compressed ? ",\"compressed\":true" : ",\"compressed\":false");
    const std::string language = lossy_utf8(entry.header.language);
    append(out, ",\"language\":");
    append_json_string(out, language.data(), language.size());
    const std::string translated = lossy_utf8(entry.header.translated_keyword);
    append(out, ",\"translated_keyword\":");
    append_json_string(out, translated.data(), translated.size());
    append(out, "}");
    return true;
}

// What the heading of a text says in front of its closing parenthesis:
// "Title (iTXt, chunk 3, compressed, language en, translated keyword Titel".
void append_heading(OutBuffer& out, const TextEntry& entry, bool with_chunk)
{
    // The fields of the heading are one line each: their control characters
    // are escaped wherever the listing goes.
    ShownText heading = start_shown_text(out, true, "");
    show_text(heading, keyword_utf8(entry.header));
    append(out, " (");
    append(out, type_name(entry.header.type));
    if (with_chunk) {
        append(out, ", ");
        append(out, fill_in(_("chunk %s"), {std::to_string(entry.chunk.index)}));
    }
    if (entry.header.compressed) {
        append(out, ", ");
        append(out, _("compressed"));
    }
    if (!entry.header.language.empty()) {
        append(out, ", ");
        append(out, _("language"));
        append(out, " ");
        show_text(heading, lossy_utf8(entry.header.language));
    }
    if (with_chunk && !entry.header.translated_keyword.empty()) {
        append(out, ", ");
        append(out, _("translated keyword"));
        append(out, " ");
        show_text(heading, lossy_utf8(entry.header.translated_keyword));
    }
}

// A text on its way to a terminal: its first lines shown, the rest counted.
struct ShortenedText {
    ShownText* shown;
    std::uint64_t shown_bytes;
    std::uint64_t shown_lines;  // line feeds shown
    bool cut;
    std::uint64_t rest;         // bytes past the cut
};

bool shorten_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& text = *static_cast<ShortenedText*>(context);
    std::size_t take = 0;
    if (!text.cut) {
        while (take < count && text.shown_lines < kTerminalLines && text.shown_bytes + take < kTerminalBytes) {
            if (piece[take] == '\n')
                ++text.shown_lines;
            ++take;
        }
        if (take < count) {
            text.cut = true;
            // Never inside a character: back to the byte that starts it.
            while (take > 0 && (piece[take] & 0xC0) == 0x80)
                --take;
        }
        text.shown_bytes += take;
        if (!show_text_piece(text.shown, piece, take))
            return false;
    }
    text.rest += count - take;
    return true;
}

// A word of a command as the shell takes it back: as it is when it has
// nothing the shell would read, otherwise in single quotes.
std::string shell_word(const std::string& word)
{
    bool plain = !word.empty();
    for (const char c : word)
        plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-/+,:=@%", c) != nullptr);
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// "Title (iTXt, chunk 3, compressed, language en, translated keyword Titel)",
// then the text's lines, indented, or the reason it cannot be shown. At a
// terminal a long text stops after its first lines, with the command that
// shows it whole.
bool list_human_entry(Listing& run, InputReader& reader, const TextEntry& entry, const char* path)
{
    OutBuffer& out = run.style.out;
    append_heading(out, entry, true);
    append(out, ")");
    append_line_end(out);
    if (entry.problem != nullptr) {
        append(out, kTextIndent);
        append(out, fill_in(_("error: %s"), {_(entry.problem)}));
        append_line_end(out);
        return true;
    }
    ShownText text = start_shown_text(out, run.style.terminal, kTextIndent);
    if (!run.style.terminal) {
        if (!write_text(reader, entry, run.limit, show_text_piece, &text))
            return false;
        end_shown_line(text);
        return true;
    }
    ShortenedText shortened = {&text, 0, 0, false, 0};
    if (!write_text(reader, entry, run.limit, shorten_piece, &shortened))
        return false;
    end_shown_line(text);
    if (shortened.rest > 0) {
        const std::string file = is_standard_stream(path) ? "FILE" : path;
        const std::string command =
            "pngchunk-cli text " + shell_word(file) + " --get " + shell_word(keyword_utf8(entry.header));
        ShownText note = start_shown_text(out, true, kTextIndent);
        show_text(note, fill_in(P_("[%s more byte; all of it: %s]", "[%s more bytes; all of it: %s]", shortened.rest),
                                {std::to_string(shortened.rest), command}));
        end_shown_line(note);
    }
    return true;
}

// "Title (iTXt, compressed, language en): 1234 bytes", or why the text cannot be had.
bool list_keyword_entry(Listing& run, InputReader& reader, const TextEntry& entry)
{
    OutBuffer& out = run.style.out;
    append_heading(out, entry, false);
    append(out, "): ");
    if (entry.problem != nullptr) {
        append(out, fill_in(_("error: %s"), {_(entry.problem)}));
    } else {
        std::uint64_t size = 0;
        if (!measure_text(reader, entry, run.limit, size))
            return false;
        append(out, fill_in(P_("%s byte", "%s bytes", size), {std::to_string(size)}));
    }
    append_line_end(out);
    return true;
}

bool list_json_keyword(Listing& run, InputReader& reader, const TextEntry& entry, bool first)
{
    OutBuffer& out = run.style.out;
    append_json_entry_start(out, entry, first);
    append(out, entry.header.compressed ? ",\"compressed\":true" : ",\"compressed\":false");
    const std::string language = lossy_utf8(entry.header.language);
    append(out, ",\"language\":");
    append_json_string(out, language.data(), language.size());
    if (entry.problem != nullptr) {
        append(out, ",\"error\":");
        append_json_string(out, entry.problem);
    } else {
        std::uint64_t size = 0;
        if (!measure_text(reader, entry, run.limit, size)) {
            append(out, "}");  // the line stays whole; its "error" says the file failed
            return false;
        }
        append(out, ",\"size\":");
        append_number(out, size);
    }
    append(out, "}");
    return true;
}

bool list_entry(Listing& run, InputReader& reader, const TextEntry& entry, bool first, const char* path)
{
    if (run.keywords_only)
        return run.style.json ? list_json_keyword(run, reader, entry, first) : list_keyword_entry(run, reader, entry);
    return run.style.json ? list_json_entry(run, reader, entry, first) : list_human_entry(run, reader, entry, path);
}

// Lists one file; false when it could not be read or is not a PNG file.
bool list_file(Listing& run, const char* path)
{
    OutBuffer& out = run.style.out;
    ListedInput file = {closed_input(), {}, {}};
    if (!begin_listed_file(run.style, path, false, file))
        return false;
    if (run.style.json)
        append(out, run.keywords_only ? ",\"keywords\":[" : ",\"texts\":[");
    WalkChunk chunk;
    bool first = true;
    while (!out.failed && next_walk_chunk(file.walk, chunk)) {
        if (text_chunk_type(chunk.type) == TextChunkType::none)
            continue;
        TextEntry entry;
        if (!read_entry(file.reader, chunk, run.limit, entry) ||
            !list_entry(run, file.reader, entry, first, path)) {
            // The file changed or failed while it was read.
            fail_listed_file(run.style, path, file);
            return false;
        }
        first = false;
    }
    if (file.walk.failed) {
        fail_listed_file(run.style, path, file);
        return false;
    }
    close_input(file.input);
    if (run.style.json)
        append(out, "]}\n");  // JSON Lines end in LF everywhere
    return true;
}

bool write_raw_piece(void* out, const std::uint8_t* piece, std::size_t count)
{
    auto& buffer = *static_cast<OutBuffer*>(out);
    append(buffer, reinterpret_cast<const char*>(piece), count);
    return !buffer.failed;
}

// Finds the first text chunk with `keyword`. False after reporting why not.
bool find_text(InputReader& reader, const char* file, const std::string& keyword, const char* shown,
               std::uint64_t limit, TextEntry& entry)
{
    ChunkWalk walk;
    const FindResult started = find_result_of(start_walk(walk, reader_source(reader)));
    if (started != FindResult::found) {
        report_find(file, started, "");
        return false;
    }
    WalkChunk chunk;
    bool read_failed = false;
    while (!read_failed && next_walk_chunk(walk, chunk)) {
        if (text_chunk_type(chunk.type) == TextChunkType::none)
            continue;
        TextHeader header;
        TextHeaderStatus status;
        if (!read_text_header(reader, chunk, header, status)) {
            read_failed = true;
        } else if (has_keyword(status) && header.keyword == keyword) {
            if (!read_entry(reader, chunk, limit, entry)) {
                read_failed = true;
            } else if (entry.problem != nullptr) {
                report_failure(input_name(file).c_str(), with_detail(shown, _(entry.problem)));
                return false;
            } else {
                return true;
            }
        }
    }
    if (read_failed || walk.failed)
        report_failure(input_name(file).c_str(), _("could not be read"));
    else
        report_failure(input_name(file).c_str(), with_detail(_("no text chunk has this keyword"), shown));
    return false;
}

}  // namespace

int list_texts(const std::vector<const char*>& files, const Options& options)
{
    Listing run = {{standard_output(), options.has(kOptionJson), files.size() > 1, standard_output_is_terminal(),
                    false},
                   options.max_size, options.has(kOptionKeywords)};
    int status = kExitDone;
    for (const char* path : files) {
        if (run.style.out.failed)
            break;  // nothing more can be shown; the end of the run says why
        if (!list_file(run, path))
            status = kExitFailed;
        // Each file's lines are out before the next file's errors.
        flush(run.style.out);
    }
    return status;
}

int get_text(const char* file, const std::string& keyword, const char* shown, const Options& options)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return kExitFailed;
    InputReader reader = make_reader(input, kDataReadSize);
    TextEntry entry;
    bool done = find_text(reader, file, keyword, shown, options.max_size, entry);
    if (done) {
        OutBuffer& out = standard_output();
        // At a terminal the text is shown as any text is, ended by a line end;
        // everywhere else it is data: its exact bytes, nothing added.
        if (standard_output_is_terminal()) {
            ShownText text = start_shown_text(out, true, "");
            done = write_text(reader, entry, options.max_size, show_text_piece, &text);
            end_shown_line(text);
        } else {
            flush(out);
            prepare_binary_output();
            done = write_text(reader, entry, options.max_size, write_raw_piece, &out);
        }
        if (!done)
            report_failure(input_name(file).c_str(), _("could not be read"));
    }
    close_input(input);
    return done ? kExitDone : kExitFailed;
}
