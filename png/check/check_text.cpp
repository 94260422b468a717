/*
 * Checks a chunk that opens with a keyword (tEXt, zTXt, iTXt, iCCP) as its data arrives in pieces.
 * text_check_begin resets the state, and text_check_feed hands bytes to the shared field reader
 * until the text part starts. From there the bytes are checked as they are, or inflated through
 * the zlib check, whose output comes back through take_inflated. After each field step,
 * judge_fields uses `judged` to judge each finished field once, in chunk order. text_check_end
 * reports what only the end of the data can settle, into the list given at begin.
 */
#include "png/check/check_text.h"

#include "png/chunk_format.h"

#include <cstring>

namespace {

bool is_international(const TextCheck& check)
{
    return check.fields.type == TextChunkType::iTXt;
}

// Both plain and inflated text come through here. nul_seen only ever turns on, so one zero byte
// anywhere is enough, and only iTXt text goes to the UTF-8 check.
void check_text_bytes(TextCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    // Neither tEXt, zTXt nor iTXt may hold a zero byte in its text: readers would cut it there.
    check.nul_seen = check.nul_seen || std::memchr(bytes, 0, count) != nullptr;
    check.characters += text_characters(check.fields.type, bytes, count);
    if (is_international(check))
        feed_utf8(check.utf8, bytes, count);
}

// Receives what a compressed stream inflates to.
bool take_inflated(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& check = *static_cast<TextCheck*>(context);
    if (check.profile) {
        // The first four bytes of an ICC profile give its size.
        const std::uint64_t before = zlib_check_output(check.zlib) - count;
        for (std::size_t i = 0; i < count && before + i < 4; ++i)
            check.profile_head[before + i] = piece[i];
        return true;
    }
    check_text_bytes(check, piece, count);
    return true;
}

// Judges each field the reader has finished since the last call, in the
// order they stand in the chunk.
void judge_fields(TextCheck& check)
{
    const TextFields& fields = check.fields;
    ProblemList& problems = *check.problems;
    const TextPart now = fields.part;
    // One feed can carry the reader past several fields, so these steps run in chunk order and
    // each moves `judged` on, judging every field once however the bytes were split. The keyword
    // comes first, so it is judged even when the method or flag turns out unreadable.
    if (check.judged == TextPart::keyword && now != TextPart::keyword) {
        std::uint8_t bad_byte = 0;
        const KeywordProblem problem = text_keyword_problem(fields, &bad_byte);
        report_keyword_problem(problem, fields.keyword_length, bad_byte, check.chunk, problems);
        check.judged = TextPart::method;
    }
    if (now == TextPart::unreadable && check.judged != TextPart::unreadable) {
        // An iTXt flag above 1 is reported as the flag; any other unreadable case is reported as
        // the compression method.
        if (is_international(check) && fields.flag > 1)
            add_problem(problems, ProblemCode::text_flag_invalid, &check.chunk, {fields.flag});
        else
            add_problem(problems, ProblemCode::compression_method_invalid, &check.chunk, {fields.method});
        check.judged = TextPart::unreadable;
        // Nothing after an unreadable field can be read, and text_check_feed makes no further
        // calls here once the part is unreadable.
        return;
    }
    if (!is_international(check))
        return;
    // The `<` takes TextPart to list its parts in chunk order. When the reader jumps straight to
    // text, the language tag is still judged before the translated keyword.
    if (check.judged < TextPart::translated_keyword &&
        (now == TextPart::translated_keyword || now == TextPart::text)) {
        if (!text_language_allowed(fields))
            add_problem(problems, ProblemCode::language_tag_invalid, &check.chunk);
        check.judged = TextPart::translated_keyword;
    }
    if (check.judged == TextPart::translated_keyword && now == TextPart::text) {
        if (!text_translated_keyword_valid(fields))
            add_problem(problems, ProblemCode::translated_keyword_invalid, &check.chunk);
        check.judged = TextPart::text;
    }
}

}  // namespace

bool is_text_chunk(const std::uint8_t type[4])
{
    return keyword_chunk_type(type) != TextChunkType::none;
}

void report_keyword_problem(KeywordProblem problem, std::uint64_t length, std::uint8_t bad_byte,
                            const WalkChunk& chunk, ProblemList& problems)
{
    switch (problem) {
    case KeywordProblem::none:
        break;
    // Both length faults share one code, carrying the keyword's length.
    case KeywordProblem::empty:
    case KeywordProblem::too_long:
        add_problem(problems, ProblemCode::keyword_length_invalid, &chunk, {length});
        break;
    case KeywordProblem::not_printable:
        add_problem(problems, ProblemCode::keyword_character_invalid, &chunk, {bad_byte});
        break;
    case KeywordProblem::leading_space:
    case KeywordProblem::trailing_space:
    case KeywordProblem::double_space:
        add_problem(problems, ProblemCode::keyword_spaces_invalid, &chunk);
        break;
    }
}

void text_check_begin(TextCheck& check, const WalkChunk& chunk, std::uint64_t limit,
                      ProblemList& problems)
{
    // The reset clears nul_seen, characters, profile_head and stream_started from any earlier
    // chunk. The zlib check is begun without a receiver so that text_check_end has a begun check
    // to end even when no stream starts.
    check = TextCheck{};
    check.chunk = chunk;
    check.problems = &problems;
    begin_text_fields(check.fields, keyword_chunk_type(chunk.type), false);
    check.judged = TextPart::keyword;
    check.profile = check.fields.type == TextChunkType::iCCP;
    check.limit = limit;
    zlib_check_begin(check.zlib, limit, nullptr, nullptr);
}

void text_check_feed(TextCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t at = 0;
    // The field reader takes only the bytes that belong to the fields and returns how many (`at`);
    // the rest of the piece is text.
    if (check.fields.part != TextPart::text && check.fields.part != TextPart::unreadable) {
        at = take_text_fields(check.fields, bytes, count);
        judge_fields(check);
        // The stream is begun again, now with take_inflated as its receiver, so its first bytes
        // may already come from this same piece.
        if (check.fields.part == TextPart::text && check.fields.compressed) {
            zlib_check_begin(check.zlib, check.limit, take_inflated, &check);
            check.stream_started = true;
        }
    }
    if (at == count || check.fields.part != TextPart::text)
        return;
    if (!check.stream_started) {
        check_text_bytes(check, bytes + at, count - at);
        return;
    }
    // A fault is reported only on the step from `more` to a failure, so a stream is reported once
    // however many pieces follow; reaching `done` is not a fault.
    const ZlibStatus before = check.zlib.status;
    const ZlibStatus status = zlib_check_feed(check.zlib, bytes + at, count - at);
    if (before == ZlibStatus::more && status != ZlibStatus::more && status != ZlibStatus::done)
        report_stream_failure(check.zlib, StreamKind::compressed_text, check.chunk, *check.problems);
}

void text_check_end(TextCheck& check)
{
    ProblemList& problems = *check.problems;
    const TextPart part = check.fields.part;
    // The data ended inside the fields. An unreadable chunk was already reported by judge_fields.
    if (part != TextPart::text && part != TextPart::unreadable)
        add_problem(problems, ProblemCode::text_fields_incomplete, &check.chunk);
    if (part == TextPart::text && check.stream_started) {
        if (check.zlib.status == ZlibStatus::more) {
            add_problem(problems, ProblemCode::compressed_data_truncated, &check.chunk);
        } else if (check.zlib.status == ZlibStatus::done) {
            if (check.zlib.trailing > 0)
                add_problem(problems, ProblemCode::compressed_data_trailing, &check.chunk, {check.zlib.trailing});
            const std::uint64_t decoded = zlib_check_output(check.zlib);
            if (!check.profile && readers_refuse_inflated_text(decoded))
                add_problem(problems, ProblemCode::compressed_text_too_large_for_readers, &check.chunk, {decoded});
            // Fewer than four bytes give no size, so 0 is compared: a profile that inflates to 3
            // bytes is reported as {0, 3}.
            const std::uint32_t declared = decoded >= 4 ? load_be32(check.profile_head) : 0;
            if (check.profile && declared != decoded)
                add_problem(problems, ProblemCode::icc_profile_size_mismatch, &check.chunk, {declared, decoded});
        }
    }
    // What a broken stream decoded just before its fault depends on how its
    // input arrived: no verdict on that text.
    const bool stream_broke = check.stream_started && check.zlib.status == ZlibStatus::bad_stream;
    if (check.nul_seen && !stream_broke)
        add_problem(problems, ProblemCode::text_contains_nul, &check.chunk);
    // A text whose stream failed was not read to its end: its UTF-8 is unknown.
    const bool read_whole = part == TextPart::text && (!check.stream_started || check.zlib.status == ZlibStatus::done);
    if (is_international(check) && read_whole && !utf8_complete(check.utf8))
        add_problem(problems, ProblemCode::text_not_utf8, &check.chunk);
    zlib_check_end(check.zlib);
}
