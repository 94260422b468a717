/*
 * Reads and writes the fields of tEXt, zTXt and iTXt chunks, and the keyword and method of iCCP.
 * take_text_fields drives TextFields through keyword, method or flag and method, language and
 * translated keyword until the text starts, in pieces of any size; parse_text_header runs it once
 * over the bytes at hand and turns the state it stops in into a status. begin_text_decode,
 * feed_text_decode and finish_text_decode then take the text, inflated first when compressed,
 * through take_text, which stops at a zero byte and either converts Latin-1 to UTF-8 or checks
 * UTF-8 before the sink sees it. The remaining functions check keywords, language tags and Latin-1
 * text, and build the field bytes for a new chunk.
 */
#include "png/text_chunk.h"

#include "png/utf8.h"

#include <cstring>

namespace {

const std::uint8_t kTextType[4] = {'t', 'E', 'X', 't'};
const std::uint8_t kCompressedTextType[4] = {'z', 'T', 'X', 't'};
const std::uint8_t kInternationalTextType[4] = {'i', 'T', 'X', 't'};
// iCCP has the same keyword, NUL and method layout as zTXt, so keyword_chunk_type and
// begin_text_fields treat it as compressed text.
const std::uint8_t kProfileType[4] = {'i', 'C', 'C', 'P'};

// The only compression method PNG defines: a zlib stream with deflate.
constexpr std::uint8_t kZlibMethod = 0;

bool is_keyword_byte(std::uint8_t byte)
{
    // Printable Latin-1 and the space; not the no-break space (0xA0).
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA1;
}

// An empty piece and a null sink succeed without a call; a refusing sink leaves sink_failed in
// decoder.failure, which feed_text_decode reports instead of the inflater's own status.
bool emit(TextDecoder& decoder, const std::uint8_t* piece, std::size_t count)
{
    if (count == 0 || decoder.sink == nullptr || decoder.sink(decoder.context, piece, count))
        return true;
    decoder.failure = TextStatus::sink_failed;
    return false;
}

// Latin-1 to UTF-8, through a small buffer: at most two bytes per byte.
bool emit_latin1(TextDecoder& decoder, const std::uint8_t* text, std::size_t count)
{
    if (decoder.sink == nullptr)
        return true;  // every byte is a Latin-1 character: nothing to check
    // Each step of 4096 bytes yields at most 8192 UTF-8 bytes, so utf8 never overflows; e.g. 0xE9
    // becomes 0xC3 0xA9.
    constexpr std::size_t kStep = 4096;
    std::uint8_t utf8[2 * kStep];
    std::size_t at = 0;
    while (at < count) {
        const std::size_t step = count - at < kStep ? count - at : kStep;
        std::size_t out = 0;
        for (std::size_t i = at; i < at + step; ++i) {
            const std::uint8_t byte = text[i];
            if (byte < 0x80) {
                utf8[out++] = byte;
            } else {
                utf8[out++] = static_cast<std::uint8_t>(0xC0 | (byte >> 6));
                utf8[out++] = static_cast<std::uint8_t>(0x80 | (byte & 0x3F));
            }
        }
        if (!emit(decoder, utf8, out))
            return false;
        at += step;
    }
    return true;
}

// UTF-8 checked as it passes: a character split between pieces waits in
// `partial` for the rest of its bytes, so the sink only ever gets whole
// characters.
bool emit_utf8(TextDecoder& decoder, const std::uint8_t* text, std::size_t count)
{
    const std::size_t needed = decoder.utf8.continuations;  // bytes the held character still lacks
    // The whole piece is checked before any of it is passed on, so an invalid byte anywhere in it
    // keeps all of it from the sink.
    feed_utf8(decoder.utf8, text, count);
    if (!decoder.utf8.valid) {
        decoder.failure = TextStatus::bad_utf8;
        return false;
    }
    std::size_t at = 0;
    if (decoder.partial_length > 0) {
        // The held character's missing bytes are the first ones of this piece; a piece shorter
        // than them only adds to partial and waits.
        at = count < needed ? count : needed;
        std::memcpy(decoder.partial + decoder.partial_length, text, at);
        decoder.partial_length += at;
        if (at < needed)
            return true;
        // Once complete, the held character goes out alone, before the rest of the piece.
        const bool sent = emit(decoder, decoder.partial, decoder.partial_length);
        decoder.partial_length = 0;
        if (!sent)
            return false;
    }
    // An unfinished character at the end lies wholly in this piece: at most
    // three bytes, which the next piece completes.
    const std::size_t held = decoder.utf8.continuations > 0 ? decoder.utf8.started : 0;
    // The last `held` bytes are kept out of this emit and moved to partial; the sink gets the
    // bytes between the completed character and them.
    const std::size_t end = count - held;
    std::memcpy(decoder.partial, text + end, held);
    decoder.partial_length = held;
    return emit(decoder, text + at, end - at);
}

// Decoded text in the chunk's own encoding, on its way to the sink as UTF-8.
bool take_text(TextDecoder& decoder, const std::uint8_t* text, std::size_t count)
{
    // The first fault in the text's own order is the answer, however the
    // text arrives: what comes before a zero byte is taken first.
    const void* nul = count > 0 ? std::memchr(text, 0, count) : nullptr;
    // The text before a zero byte is passed on first, so a fault in it, bad UTF-8 or a refusing
    // sink, wins over has_nul; nothing after the zero byte is passed.
    if (nul != nullptr) {
        const auto before = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - text);
        if (before > 0 && !take_text(decoder, text, before))
            return false;
        decoder.failure = TextStatus::has_nul;
        return false;
    }
    // Only iTXt text is UTF-8; tEXt and zTXt text is Latin-1 and converted.
    return decoder.type == TextChunkType::iTXt ? emit_utf8(decoder, text, count)
                                               : emit_latin1(decoder, text, count);
}

// The inflater's sink: its context is the TextDecoder that begin_text_decode registered, so
// inflated text takes the same path as stored text.
bool take_inflated(void* context, const std::uint8_t* piece, std::size_t count)
{
    return take_text(*static_cast<TextDecoder*>(context), piece, count);
}

// Statuses with no text counterpart fall to sink_failed; feed_text_decode replaces that case with
// decoder.failure itself.
TextStatus from_inflate(InflateStatus status)
{
    switch (status) {
    case InflateStatus::bad_stream:
        return TextStatus::bad_stream;
    case InflateStatus::bad_checksum:
        return TextStatus::bad_checksum;
    case InflateStatus::too_large:
        return TextStatus::too_large;
    case InflateStatus::no_memory:
        return TextStatus::no_memory;
    default:
        return TextStatus::sink_failed;
    }
}

}  // namespace

// Matches are exact and case-sensitive: a type differing only in a letter's case is none.
TextChunkType text_chunk_type(const std::uint8_t type[4])
{
    if (std::memcmp(type, kTextType, 4) == 0)
        return TextChunkType::tEXt;
    if (std::memcmp(type, kCompressedTextType, 4) == 0)
        return TextChunkType::zTXt;
    if (std::memcmp(type, kInternationalTextType, 4) == 0)
        return TextChunkType::iTXt;
    return TextChunkType::none;
}

// The inverse of text_chunk_type for the three text types; none and iCCP both give tEXt's bytes.
const std::uint8_t* text_chunk_type_bytes(TextChunkType type)
{
    switch (type) {
    case TextChunkType::zTXt:
        return kCompressedTextType;
    case TextChunkType::iTXt:
        return kInternationalTextType;
    default:
        return kTextType;
    }
}

TextChunkType keyword_chunk_type(const std::uint8_t type[4])
{
    return std::memcmp(type, kProfileType, 4) == 0 ? TextChunkType::iCCP : text_chunk_type(type);
}

// The checks run in a fixed order, so each keyword gets one answer: an empty one is empty before
// any byte is looked at, and " a" passes the byte check, then is leading_space. bad_byte, when
// given, gets the first byte outside the keyword set.
KeywordProblem check_keyword(const std::uint8_t* keyword, std::size_t length, std::uint8_t* bad_byte)
{
    if (length == 0)
        return KeywordProblem::empty;
    if (length > kLongestKeyword)
        return KeywordProblem::too_long;
    for (std::size_t i = 0; i < length; ++i)
        if (!is_keyword_byte(keyword[i])) {
            if (bad_byte != nullptr)
                *bad_byte = keyword[i];
            return KeywordProblem::not_printable;
        }
    if (keyword[0] == ' ')
        return KeywordProblem::leading_space;
    if (keyword[length - 1] == ' ')
        return KeywordProblem::trailing_space;
    // Spaces at either end are ruled out by now, so starting at index 1 finds every pair of
    // adjacent spaces.
    for (std::size_t i = 1; i < length; ++i)
        if (keyword[i] == ' ' && keyword[i - 1] == ' ')
            return KeywordProblem::double_space;
    return KeywordProblem::none;
}

// Bytes may arrive in several pieces: shape keeps whether any byte came, whether all is valid so
// far, and the length of the current word; once invalid, later bytes are skipped.
void feed_language_tag(LanguageTagShape& shape, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count && shape.valid; ++i) {
        const std::uint8_t c = bytes[i];
        shape.any = true;
        if (c == '-') {
            shape.valid = shape.word > 0;  // no empty word: leading, trailing or doubled hyphen
            shape.word = 0;
            continue;
        }
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A word is alphanumeric and at most eight long: a ninth character meets word 8 and fails.
        // E.g. "en-US" passes, while "en--US" fails at the second hyphen.
        shape.valid = alphanumeric && shape.word < 8;
        ++shape.word;
    }
}

// An empty tag stands only when allowed; otherwise the tag must not end in a hyphen, so "en-"
// fails on word 0.
bool language_tag_complete(const LanguageTagShape& shape, bool allow_empty)
{
    if (!shape.any)
        return allow_empty;
    return shape.valid && shape.word > 0;
}

// A stand-alone tag must not be empty.
bool is_language_tag(const char* tag, std::size_t length)
{
    LanguageTagShape shape;
    feed_language_tag(shape, reinterpret_cast<const std::uint8_t*>(tag), length);
    return language_tag_complete(shape, false);
}

// Resets every field, so one TextFields can read chunk after chunk. compressed starts true for
// zTXt and iCCP; iTXt sets it from its flag byte. The language and translated keyword are copied
// only with keep_fields, but their shapes are checked either way.
void begin_text_fields(TextFields& fields, TextChunkType type, bool keep_fields)
{
    fields.type = type;
    fields.keep_fields = keep_fields;
    fields.part = TextPart::keyword;
    fields.taken = 0;
    fields.keyword_length = 0;
    fields.compressed = type == TextChunkType::zTXt || type == TextChunkType::iCCP;
    fields.flag = 0;
    fields.method = kZlibMethod;
    fields.language_shape = LanguageTagShape{};
    fields.language.clear();
    fields.translated_utf8 = Utf8Stream{};
    fields.translated_keyword.clear();
}

namespace {

// One byte of the fields; the part that follows it.
TextPart take_field_byte(TextFields& fields, std::uint8_t byte)
{
    switch (fields.part) {
    case TextPart::keyword:
        if (byte != 0) {
            // Bytes past the buffer are counted but not stored, so keyword_length keeps the
            // keyword's full length.
            if (fields.keyword_length < sizeof fields.keyword)
                fields.keyword[fields.keyword_length] = byte;
            ++fields.keyword_length;
            return TextPart::keyword;
        }
        // After the keyword's NUL, tEXt goes straight to its text, iTXt to its flag, and zTXt and
        // iCCP to their method byte.
        if (fields.type == TextChunkType::tEXt)
            return TextPart::text;
        return fields.type == TextChunkType::iTXt ? TextPart::flag : TextPart::method;
    case TextPart::method:
        fields.method = byte;
        // Any method but zlib's makes the rest unreadable.
        return byte == kZlibMethod ? TextPart::text : TextPart::unreadable;
    case TextPart::flag:
        fields.flag = byte;
        fields.compressed = byte == 1;
        // Only flags 0 and 1 are read on; e.g. flag 2 leads to unreadable, which parse_text_header
        // reports as bad_compression_flag.
        return byte <= 1 ? TextPart::itxt_method : TextPart::unreadable;
    case TextPart::itxt_method:
        // Without compression the method byte means nothing: decoders ignore it.
        fields.method = byte;
        return fields.compressed && byte != kZlibMethod ? TextPart::unreadable : TextPart::language;
    case TextPart::language:
        if (byte == 0)
            return TextPart::translated_keyword;
        feed_language_tag(fields.language_shape, &byte, 1);
        if (fields.keep_fields)
            fields.language += static_cast<char>(byte);
        return TextPart::language;
    case TextPart::translated_keyword:
        if (byte == 0)
            return TextPart::text;
        feed_utf8(fields.translated_utf8, &byte, 1);
        if (fields.keep_fields)
            fields.translated_keyword += static_cast<char>(byte);
        return TextPart::translated_keyword;
    // These parts take no bytes; take_text_fields stops before reaching them.
    case TextPart::text:
    case TextPart::unreadable:
        break;
    }
    return fields.part;
}

}  // namespace

// Takes bytes up to and including the NUL that ends the last field, leaving the text's first byte
// unread. It returns the count for this call, while taken keeps the total over all calls, which is
// the text's offset.
std::size_t take_text_fields(TextFields& fields, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t at = 0;
    while (at < count && fields.part != TextPart::text && fields.part != TextPart::unreadable) {
        // Runs of the keyword, language and translated keyword are the bulk
        // of a long field: taken up to their NUL at once.
        if (fields.part == TextPart::keyword || fields.part == TextPart::language ||
            fields.part == TextPart::translated_keyword) {
            // A run ends at a NUL or at the end of the piece; the NUL itself goes through
            // take_field_byte, which moves to the next part. E.g. tEXt "Title" then NUL: a run of
            // 5, then the NUL leads to text, so taken is 6.
            const void* nul = std::memchr(bytes + at, 0, count - at);
            const std::size_t end =
                nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes) : count;
            const std::size_t run = end - at;
            if (fields.part == TextPart::keyword) {
                if (fields.keyword_length < sizeof fields.keyword) {
                    const std::size_t room = sizeof fields.keyword - static_cast<std::size_t>(fields.keyword_length);
                    std::memcpy(fields.keyword + fields.keyword_length, bytes + at, run < room ? run : room);
                }
                fields.keyword_length += run;
            } else if (fields.part == TextPart::language) {
                feed_language_tag(fields.language_shape, bytes + at, run);
                if (fields.keep_fields)
                    fields.language.append(reinterpret_cast<const char*>(bytes + at), run);
            } else {
                feed_utf8(fields.translated_utf8, bytes + at, run);
                if (fields.keep_fields)
                    fields.translated_keyword.append(reinterpret_cast<const char*>(bytes + at), run);
            }
            at += run;
            // The piece ended inside a field: its part stays, and the next call continues the same
            // field.
            if (at == count)
                break;
        }
        fields.part = take_field_byte(fields, bytes[at++]);
    }
    fields.taken += at;
    return at;
}

// The full length is judged first, since only the stored bytes reach check_keyword.
KeywordProblem text_keyword_problem(const TextFields& fields, std::uint8_t* bad_byte)
{
    if (fields.keyword_length > kLongestKeyword)
        return KeywordProblem::too_long;
    return check_keyword(fields.keyword, static_cast<std::size_t>(fields.keyword_length), bad_byte);
}

// An absent language tag is allowed here.
bool text_language_allowed(const TextFields& fields)
{
    return language_tag_complete(fields.language_shape, true);
}

bool text_translated_keyword_valid(const TextFields& fields)
{
    return utf8_complete(fields.translated_utf8);
}

TextHeaderStatus parse_text_header(TextChunkType type, const std::uint8_t* data, std::size_t available,
                                   std::uint64_t length, TextHeader& header)
{
    // Reads the fields once, with copies kept, over `available` bytes; `length` is the chunk's
    // whole data length, which tells a read that stopped early from a chunk that is short.
    header = TextHeader{};
    header.type = type;
    TextFields fields;
    begin_text_fields(fields, type, true);
    if (available > 0)
        take_text_fields(fields, data, available);
    // The keyword is trimmed to the buffer, while keyword_problem still sees its full length.
    const std::size_t kept = fields.keyword_length < sizeof fields.keyword
                                 ? static_cast<std::size_t>(fields.keyword_length)
                                 : sizeof fields.keyword;
    header.keyword.assign(reinterpret_cast<const char*>(fields.keyword), kept);
    header.compressed = fields.compressed;
    // Only fields that ended are given: a cut one says nothing.
    if (fields.part == TextPart::translated_keyword || fields.part == TextPart::text)
        header.language = fields.language;
    if (fields.part == TextPart::text)
        header.translated_keyword = fields.translated_keyword;
    // A keyword whose NUL has not come is not judged yet.
    if (fields.part != TextPart::keyword)
        header.keyword_problem = text_keyword_problem(fields);
    switch (fields.part) {
    case TextPart::text:
        // Within `available`, which a data field's 32-bit length bounds.
        header.text_offset = static_cast<std::uint32_t>(fields.taken);
        return text_translated_keyword_valid(fields) ? TextHeaderStatus::ok
                                                     : TextHeaderStatus::bad_translated_keyword;
    case TextPart::unreadable:
        // An unreadable state with an iTXt flag above 1 is a flag fault; every other one came from
        // a method byte.
        return fields.type == TextChunkType::iTXt && fields.flag > 1 ? TextHeaderStatus::bad_compression_flag
                                                                      : TextHeaderStatus::bad_compression_method;
    default:
        break;
    }
    // The fields end before the text: if the chunk has bytes not yet read, they may finish them;
    // otherwise the chunk itself is cut. E.g. length 10 and 4 available gives incomplete.
    if (available < length)
        return TextHeaderStatus::incomplete;
    return fields.part == TextPart::keyword ? TextHeaderStatus::no_keyword_end : TextHeaderStatus::cut_short;
}

// Returns false only when the inflater cannot start; uncompressed text needs none, and
// release_text_decode frees one only for compressed text.
bool begin_text_decode(TextDecoder& decoder, const TextHeader& header, std::uint64_t limit, TextSink sink,
                       void* context)
{
    decoder = TextDecoder{};
    decoder.type = header.type;
    decoder.compressed = header.compressed;
    decoder.limit = limit;
    decoder.failure = TextStatus::more;
    decoder.utf8 = Utf8Stream{};
    decoder.partial_length = 0;
    decoder.sink = sink;
    decoder.context = context;
    if (!decoder.compressed)
        return true;
    // The inflater caps what it produces: a bomb stops at the limit, before
    // any of the excess is held.
    return inflate_begin(decoder.inflater, limit, take_inflated, &decoder);
}

TextStatus feed_text_decode(TextDecoder& decoder, const std::uint8_t* bytes, std::size_t count)
{
    if (!decoder.compressed) {
        // Compared with what the limit leaves, so the count cannot wrap. The
        // text up to the limit is taken first, as the inflater does for a
        // compressed one: a fault in it is the answer, whatever the split.
        const bool over = count > decoder.limit - decoder.decoded;
        // E.g. limit 100, decoded 98 and count 5: two bytes are taken and decoded reaches 100; the
        // result is too_large unless those two bytes fail.
        const std::size_t taken = over ? static_cast<std::size_t>(decoder.limit - decoder.decoded) : count;
        decoder.decoded += taken;
        if (taken > 0 && !take_text(decoder, bytes, taken))
            return decoder.failure;
        return over ? TextStatus::too_large : TextStatus::more;
    }
    if (decoder.stream_ended)
        return TextStatus::more;  // bytes after the zlib stream are no part of the text
    std::size_t consumed = 0;
    const InflateStatus status = inflate_feed(decoder.inflater, bytes, count, consumed);
    // The inflater counts only bytes within the limit, so decoded never passes it.
    decoder.decoded = decoder.inflater.produced;
    if (status == InflateStatus::more)
        return TextStatus::more;
    // done is reported as more: the chunk may still hold bytes, which are ignored, and
    // finish_text_decode gives the final verdict.
    if (status == InflateStatus::done) {
        decoder.stream_ended = true;
        return TextStatus::more;
    }
    // A failure inside the sink says more than the inflater's sink_failed.
    return status == InflateStatus::sink_failed ? decoder.failure : from_inflate(status);
}

// A compressed stream that never ended is cut_short before any UTF-8 check; the inflater is
// released whatever the verdict.
TextStatus finish_text_decode(TextDecoder& decoder)
{
    TextStatus status = TextStatus::done;
    if (decoder.compressed && !decoder.stream_ended)
        status = TextStatus::cut_short;
    else if (decoder.type == TextChunkType::iTXt && !utf8_complete(decoder.utf8))
        status = TextStatus::bad_utf8;  // the text ends inside a character
    release_text_decode(decoder);
    return status;
}

void release_text_decode(TextDecoder& decoder)
{
    if (decoder.compressed)
        inflate_end(decoder.inflater);
}

// Each byte is a code point below 256, so UTF-8 needs one or two bytes for it; the reserve covers
// all-ASCII text.
std::string latin1_to_utf8(const std::uint8_t* text, std::size_t length)
{
    std::string utf8;
    utf8.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t bytes[4];
        utf8.append(reinterpret_cast<const char*>(bytes), write_utf8_char(text[i], bytes));
    }
    return utf8;
}

// latin1 must hold at least `length` bytes, since each input byte yields at most one. Malformed
// UTF-8 or any code point above 0xFF fails, e.g. U+0100; latin1_length then counts only what was
// written.
bool utf8_to_latin1(const std::uint8_t* text, std::size_t length, std::uint8_t* latin1,
                    std::size_t& latin1_length)
{
    latin1_length = 0;
    std::size_t at = 0;
    while (at < length) {
        if (text[at] < 0x80) {
            latin1[latin1_length++] = text[at++];
            continue;
        }
        const Utf8Char c = read_utf8_char(text + at, length - at);
        if (!c.valid || c.code_point > 0xFF)
            return false;
        latin1[latin1_length++] = static_cast<std::uint8_t>(c.code_point);
        at += c.length;
    }
    return true;
}

// Stricter than utf8_to_latin1: control bytes other than newline, DEL and U+0080 to U+009F are
// refused, while U+00A0 passes here, unlike in keywords.
bool fits_latin1_text(const std::uint8_t* text, std::size_t length)
{
    std::size_t at = 0;
    while (at < length) {
        const std::uint8_t byte = text[at];
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
                return false;
            ++at;
            continue;
        }
        const Utf8Char c = read_utf8_char(text + at, length - at);
        if (!c.valid || c.code_point < 0xA0 || c.code_point > 0xFF)
            return false;
        at += c.length;
    }
    return true;
}

// The keyword is no part of the form: two forms are equal on type, compression, language and
// translated keyword alone.
bool TextForm::operator==(const TextForm& other) const
{
    return type == other.type && compressed == other.compressed && language == other.language &&
           translated_keyword == other.translated_keyword;
}

// Builds the bytes that take_text_fields reads before the text; e.g. "Title" as uncompressed iTXt
// with an empty language and translated keyword gives Title, NUL, flag 0, method 0, NUL and NUL:
// ten bytes. tEXt gets only the keyword and its NUL.
std::string text_fields(const std::string& keyword, const TextForm& form)
{
    std::string fields = keyword;
    fields += '\0';
    if (form.type == TextChunkType::zTXt) {
        fields += static_cast<char>(kZlibMethod);
    } else if (form.type == TextChunkType::iTXt) {
        fields += static_cast<char>(form.compressed ? 1 : 0);
        fields += static_cast<char>(kZlibMethod);
        fields += form.language;
        fields += '\0';
        fields += form.translated_keyword;
        fields += '\0';
    }
    return fields;
}

// Only counts strictly above the limit are refused; the limit itself is accepted.
bool readers_refuse_inflated_text(std::uint64_t inflated)
{
    return inflated > kReadersInflatedTextLimit;
}

// As with inflated text, exactly the limit is still accepted.
bool readers_refuse_text_total(std::uint64_t characters)
{
    return characters > kReadersTextTotalLimit;
}

// Latin-1 text counts one character per byte; UTF-8 counts every byte that is not of the form
// 10xxxxxx, so C3 A9 counts as one.
std::uint64_t text_characters(TextChunkType type, const std::uint8_t* bytes, std::size_t count)
{
    if (type != TextChunkType::iTXt)
        return count;
    std::uint64_t characters = 0;
    for (std::size_t i = 0; i < count; ++i)
        characters += (bytes[i] & 0xC0) != 0x80 ? 1 : 0;  // not a continuation byte
    return characters;
}
