#include "png/check/check_text.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>

namespace {

bool printable_latin1(std::uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA1;
}

// Language tags (RFC 5646) are ASCII letters, digits and hyphens.
bool language_tag_byte(std::uint8_t byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-';
}

void note_nul(TextCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    // The text of a text chunk has no zero byte: readers would cut it there.
    check.nul_seen = check.nul_seen || std::memchr(bytes, 0, count) != nullptr;
}

void check_text_bytes(TextCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    note_nul(check, bytes, count);
    if (check.utf8_text)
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

void start_stream(TextCheck& check)
{
    check.field = TextField::compressed;
    zlib_check_begin(check.zlib, check.limit, take_inflated, &check);
}

// A compression method byte: 0 (zlib) is the only one there is.
void take_method(TextCheck& check, std::uint8_t method)
{
    if (method != 0) {
        add_problem(*check.problems, ProblemCode::compression_method_invalid, &check.chunk, {method});
        check.field = TextField::ignored;
        return;
    }
    start_stream(check);
}

void end_keyword(TextCheck& check)
{
    const std::size_t kept = check.keyword_length < sizeof check.keyword
                                 ? static_cast<std::size_t>(check.keyword_length)
                                 : sizeof check.keyword;
    check_keyword(check.keyword, kept, check.keyword_length, check.chunk, *check.problems);
    if (check.international)
        check.field = TextField::flag;
    else if (same_type(check.chunk.type, "tEXt"))
        check.field = TextField::text;
    else
        check.field = TextField::method;
}

// One byte of the fields in front of the text or stream.
void take_field_byte(TextCheck& check, std::uint8_t byte)
{
    switch (check.field) {
    case TextField::keyword:
        if (byte == 0) {
            end_keyword(check);
        } else {
            if (check.keyword_length < sizeof check.keyword)
                check.keyword[check.keyword_length] = byte;
            ++check.keyword_length;
        }
        break;
    case TextField::method:
        take_method(check, byte);
        break;
    case TextField::flag:
        if (byte > 1) {
            add_problem(*check.problems, ProblemCode::text_flag_invalid, &check.chunk, {byte});
            check.field = TextField::ignored;
        } else {
            check.compressed_text = byte == 1;
            check.field = TextField::itxt_method;
        }
        break;
    case TextField::itxt_method:
        // Without compression the method byte means nothing.
        if (check.compressed_text && byte != 0) {
            add_problem(*check.problems, ProblemCode::compression_method_invalid, &check.chunk, {byte});
            check.field = TextField::ignored;
            break;
        }
        check.field = TextField::language;
        break;
    case TextField::language:
        if (byte == 0) {
            check.field = TextField::translated;
        } else if (!language_tag_byte(byte) && !check.language_reported) {
            add_problem(*check.problems, ProblemCode::language_tag_invalid, &check.chunk);
            check.language_reported = true;
        }
        break;
    case TextField::translated:
        if (byte != 0) {
            feed_utf8(check.utf8, &byte, 1);
            break;
        }
        if (!utf8_complete(check.utf8))
            add_problem(*check.problems, ProblemCode::translated_keyword_invalid, &check.chunk);
        check.utf8 = Utf8Stream{};
        check.utf8_text = true;
        if (check.compressed_text)
            start_stream(check);
        else
            check.field = TextField::text;
        break;
    case TextField::text:
    case TextField::compressed:
    case TextField::ignored:
        break;
    }
}

}  // namespace

void check_keyword(const std::uint8_t* kept, std::size_t kept_count, std::uint64_t length,
                   const WalkChunk& chunk, ProblemList& problems)
{
    if (length == 0 || length > kMaxKeyword) {
        add_problem(problems, ProblemCode::keyword_length_invalid, &chunk, {length});
        return;
    }
    for (std::size_t i = 0; i < kept_count; ++i) {
        if (!printable_latin1(kept[i])) {
            add_problem(problems, ProblemCode::keyword_character_invalid, &chunk, {kept[i]});
            return;
        }
    }
    bool spaces = kept[0] == ' ' || kept[kept_count - 1] == ' ';
    for (std::size_t i = 1; i < kept_count && !spaces; ++i)
        spaces = kept[i] == ' ' && kept[i - 1] == ' ';
    if (spaces)
        add_problem(problems, ProblemCode::keyword_spaces_invalid, &chunk);
}

bool is_text_chunk(const std::uint8_t type[4])
{
    return same_type(type, "tEXt") || same_type(type, "zTXt") || same_type(type, "iTXt") ||
           same_type(type, "iCCP");
}

void text_check_begin(TextCheck& check, const WalkChunk& chunk, std::uint64_t limit,
                      ProblemList& problems)
{
    check = TextCheck{};
    check.chunk = chunk;
    check.problems = &problems;
    check.field = TextField::keyword;
    check.international = same_type(chunk.type, "iTXt");
    check.profile = same_type(chunk.type, "iCCP");
    check.limit = limit;
    zlib_check_begin(check.zlib, limit, nullptr, nullptr);
}

void text_check_feed(TextCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t at = 0;
    while (at < count && check.field != TextField::text && check.field != TextField::compressed &&
           check.field != TextField::ignored)
        take_field_byte(check, bytes[at++]);
    if (at == count)
        return;
    if (check.field == TextField::text) {
        check_text_bytes(check, bytes + at, count - at);
    } else if (check.field == TextField::compressed) {
        const ZlibStatus before = check.zlib.status;
        const ZlibStatus status = zlib_check_feed(check.zlib, bytes + at, count - at);
        if (before == ZlibStatus::more && status != ZlibStatus::more && status != ZlibStatus::done)
            report_stream_failure(check.zlib, StreamKind::compressed_text, check.chunk, *check.problems);
    }
}

void text_check_end(TextCheck& check)
{
    ProblemList& problems = *check.problems;
    switch (check.field) {
    case TextField::keyword:
    case TextField::method:
    case TextField::flag:
    case TextField::itxt_method:
    case TextField::language:
    case TextField::translated:
        add_problem(problems, ProblemCode::text_fields_incomplete, &check.chunk);
        break;
    case TextField::text:
        break;
    case TextField::compressed:
        if (check.zlib.status == ZlibStatus::more) {
            add_problem(problems, ProblemCode::compressed_data_truncated, &check.chunk);
        } else if (check.zlib.status == ZlibStatus::done) {
            if (check.zlib.trailing > 0)
                add_problem(problems, ProblemCode::compressed_data_trailing, &check.chunk, {check.zlib.trailing});
            const std::uint64_t decoded = zlib_check_output(check.zlib);
            const std::uint32_t declared = decoded >= 4 ? load_be32(check.profile_head) : 0;
            if (check.profile && declared != decoded)
                add_problem(problems, ProblemCode::icc_profile_size_mismatch, &check.chunk, {declared, decoded});
        }
        break;
    case TextField::ignored:
        break;
    }
    // What a broken stream decoded just before its fault depends on how its
    // input arrived: no verdict on that text.
    const bool stream_broke = check.field == TextField::compressed && check.zlib.status == ZlibStatus::bad_stream;
    if (check.nul_seen && !stream_broke)
        add_problem(problems, ProblemCode::text_contains_nul, &check.chunk);
    // A text whose stream failed was not read to its end: its UTF-8 is unknown.
    const bool read_whole = check.field == TextField::text ||
                            (check.field == TextField::compressed && check.zlib.status == ZlibStatus::done);
    if (check.utf8_text && read_whole && !utf8_complete(check.utf8))
        add_problem(problems, ProblemCode::text_not_utf8, &check.chunk);
    zlib_check_end(check.zlib);
}
