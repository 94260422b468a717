#include "png/text_chunk.h"

#include "png/utf8.h"

#include <cstring>

namespace {

const std::uint8_t kTextType[4] = {'t', 'E', 'X', 't'};
const std::uint8_t kCompressedTextType[4] = {'z', 'T', 'X', 't'};
const std::uint8_t kInternationalTextType[4] = {'i', 'T', 'X', 't'};

// The only compression method PNG defines: a zlib stream with deflate.
constexpr std::uint8_t kZlibMethod = 0;

bool is_keyword_byte(std::uint8_t byte)
{
    // Printable Latin-1 and the space; not the no-break space (0xA0).
    return (byte >= 0x20 && byte <= 0x7E) || byte >= 0xA1;
}

// The bytes from `from` up to the first NUL before `end`, or `end` when there is none.
std::size_t find_nul(const std::uint8_t* data, std::size_t from, std::size_t end)
{
    const void* nul = from < end ? std::memchr(data + from, 0, end - from) : nullptr;
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : end;
}

// Bytes a UTF-8 lead byte announces, or 0 for a byte that starts no character.
std::size_t utf8_sequence_length(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// True when the `available` bytes at `text` are a valid start of a
// character that needs more bytes than that.
bool is_unfinished_char(const std::uint8_t* text, std::size_t available)
{
    const std::size_t needed = utf8_sequence_length(text[0]);
    if (needed <= available)
        return false;
    const Utf8Char c = read_utf8_char(text, available);
    return !c.valid && c.length == available;
}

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
// `partial` for the rest of its bytes.
bool emit_utf8(TextDecoder& decoder, const std::uint8_t* text, std::size_t count)
{
    std::size_t at = 0;
    while (decoder.partial_length > 0 && at < count) {
        decoder.partial[decoder.partial_length++] = text[at++];
        const Utf8Char c = read_utf8_char(decoder.partial, decoder.partial_length);
        if (c.valid) {
            const bool sent = emit(decoder, decoder.partial, decoder.partial_length);
            decoder.partial_length = 0;
            if (!sent)
                return false;
        } else if (!is_unfinished_char(decoder.partial, decoder.partial_length)) {
            decoder.failure = TextStatus::bad_utf8;
            return false;
        }
    }
    const std::size_t start = at;
    while (at < count) {
        // Runs of ASCII are by far the most common: no decoding for them.
        if (text[at] < 0x80) {
            ++at;
            continue;
        }
        const Utf8Char c = read_utf8_char(text + at, count - at);
        if (c.valid) {
            at += c.length;
            continue;
        }
        if (!is_unfinished_char(text + at, count - at)) {
            decoder.failure = TextStatus::bad_utf8;
            return false;
        }
        // At most three bytes: a longer unfinished character does not exist.
        decoder.partial_length = count - at;
        std::memcpy(decoder.partial, text + at, decoder.partial_length);
        break;
    }
    return emit(decoder, text + start, at - start);
}

// Decoded text in the chunk's own encoding, on its way to the sink as UTF-8.
bool take_text(TextDecoder& decoder, const std::uint8_t* text, std::size_t count)
{
    return decoder.type == TextChunkType::iTXt ? emit_utf8(decoder, text, count)
                                               : emit_latin1(decoder, text, count);
}

bool take_inflated(void* context, const std::uint8_t* piece, std::size_t count)
{
    return take_text(*static_cast<TextDecoder*>(context), piece, count);
}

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

KeywordProblem check_keyword(const std::uint8_t* keyword, std::size_t length)
{
    if (length == 0)
        return KeywordProblem::empty;
    if (length > kLongestKeyword)
        return KeywordProblem::too_long;
    for (std::size_t i = 0; i < length; ++i)
        if (!is_keyword_byte(keyword[i]))
            return KeywordProblem::not_printable;
    if (keyword[0] == ' ')
        return KeywordProblem::leading_space;
    if (keyword[length - 1] == ' ')
        return KeywordProblem::trailing_space;
    for (std::size_t i = 1; i < length; ++i)
        if (keyword[i] == ' ' && keyword[i - 1] == ' ')
            return KeywordProblem::double_space;
    return KeywordProblem::none;
}

TextHeaderStatus parse_text_header(TextChunkType type, const std::uint8_t* data, std::size_t available,
                                   std::uint64_t length, TextHeader& header)
{
    header = TextHeader{};
    header.type = type;
    header.compressed = type == TextChunkType::zTXt;
    const bool whole = available >= length;
    const auto text_at = [&](std::size_t offset) {
        // Offsets lie within `available`, which a data field's 32-bit length bounds.
        header.text_offset = static_cast<std::uint32_t>(offset);
        return TextHeaderStatus::ok;
    };

    // The keyword and its NUL lie within the first 80 bytes.
    const std::size_t window = available < kLongestKeyword + 1 ? available : kLongestKeyword + 1;
    const std::size_t keyword_end = find_nul(data, 0, window);
    if (keyword_end == window) {
        if (window <= kLongestKeyword && !whole)
            return TextHeaderStatus::incomplete;
        const std::size_t shown = window < kLongestKeyword ? window : kLongestKeyword;
        header.keyword.assign(reinterpret_cast<const char*>(data), shown);
        return TextHeaderStatus::no_keyword_end;
    }
    header.keyword.assign(reinterpret_cast<const char*>(data), keyword_end);
    header.keyword_problem = check_keyword(data, keyword_end);
    std::size_t at = keyword_end + 1;

    if (type == TextChunkType::tEXt)
        return text_at(at);

    // zTXt: the method byte; iTXt: the flag and the method byte.
    const std::size_t fixed = type == TextChunkType::zTXt ? 1 : 2;
    if (fixed > available - at)
        return whole ? TextHeaderStatus::cut_short : TextHeaderStatus::incomplete;
    if (type == TextChunkType::zTXt) {
        if (data[at] != kZlibMethod)
            return TextHeaderStatus::bad_compression_method;
        return text_at(at + 1);
    }
    const std::uint8_t flag = data[at];
    const std::uint8_t method = data[at + 1];
    at += 2;
    if (flag > 1)
        return TextHeaderStatus::bad_compression_flag;
    header.compressed = flag == 1;

    const std::size_t language_end = find_nul(data, at, available);
    if (language_end == available)
        return whole ? TextHeaderStatus::cut_short : TextHeaderStatus::incomplete;
    header.language.assign(reinterpret_cast<const char*>(data + at), language_end - at);
    at = language_end + 1;
    const std::size_t translated_end = find_nul(data, at, available);
    if (translated_end == available)
        return whole ? TextHeaderStatus::cut_short : TextHeaderStatus::incomplete;
    header.translated_keyword.assign(reinterpret_cast<const char*>(data + at), translated_end - at);

    // The method matters only for a compressed text: decoders ignore it otherwise.
    if (header.compressed && method != kZlibMethod)
        return TextHeaderStatus::bad_compression_method;
    for (const char c : header.language)
        if (c < 0x20 || c > 0x7E)
            return TextHeaderStatus::bad_language;
    if (!is_valid_utf8(reinterpret_cast<const std::uint8_t*>(header.translated_keyword.data()),
                       header.translated_keyword.size()))
        return TextHeaderStatus::bad_translated_keyword;
    return text_at(translated_end + 1);
}

bool begin_text_decode(TextDecoder& decoder, const TextHeader& header, std::uint64_t limit, TextSink sink,
                       void* context)
{
    decoder = TextDecoder{};
    decoder.type = header.type;
    decoder.compressed = header.compressed;
    decoder.limit = limit;
    decoder.failure = TextStatus::more;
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
        // Compared with what the limit leaves, so the count cannot wrap.
        if (count > decoder.limit - decoder.decoded)
            return TextStatus::too_large;
        decoder.decoded += count;
        return take_text(decoder, bytes, count) ? TextStatus::more : decoder.failure;
    }
    if (decoder.stream_ended)
        return TextStatus::more;  // bytes after the zlib stream are no part of the text
    std::size_t consumed = 0;
    const InflateStatus status = inflate_feed(decoder.inflater, bytes, count, consumed);
    decoder.decoded = decoder.inflater.produced;
    if (status == InflateStatus::more)
        return TextStatus::more;
    if (status == InflateStatus::done) {
        decoder.stream_ended = true;
        return TextStatus::more;
    }
    // A failure inside the sink says more than the inflater's sink_failed.
    return status == InflateStatus::sink_failed ? decoder.failure : from_inflate(status);
}

TextStatus finish_text_decode(TextDecoder& decoder)
{
    TextStatus status = TextStatus::done;
    if (decoder.compressed && !decoder.stream_ended)
        status = TextStatus::cut_short;
    else if (decoder.partial_length > 0)
        status = TextStatus::bad_utf8;  // the text ends inside a character
    release_text_decode(decoder);
    return status;
}

void release_text_decode(TextDecoder& decoder)
{
    if (decoder.compressed)
        inflate_end(decoder.inflater);
}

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

bool TextForm::operator==(const TextForm& other) const
{
    return type == other.type && compressed == other.compressed && language == other.language &&
           translated_keyword == other.translated_keyword;
}

bool is_language_tag(const char* tag, std::size_t length)
{
    std::size_t subtag = 0;  // characters of the subtag being read
    for (std::size_t i = 0; i < length; ++i) {
        const char c = tag[i];
        if (c == '-') {
            if (subtag == 0)
                return false;  // empty subtag: leading, trailing or doubled hyphen
            subtag = 0;
            continue;
        }
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric || ++subtag > 8)
            return false;
    }
    return subtag > 0;
}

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
