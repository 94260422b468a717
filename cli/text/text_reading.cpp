#include "cli/text/text_reading.h"

#include "cli/messages.h"
#include "png/chunk_format.h"

namespace {

struct Decoding {
    TextDecoder decoder;
    TextStatus status;  // the first answer that is not "more"
};

bool feed_piece(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto* decoding = static_cast<Decoding*>(context);
    decoding->status = feed_text_decode(decoding->decoder, piece, count);
    return decoding->status == TextStatus::more;
}

const char* text_problem(TextStatus status)
{
    switch (status) {
    case TextStatus::bad_stream:
        return N_("the compressed text is damaged");
    case TextStatus::bad_checksum:
        return N_("the compressed text fails its checksum");
    case TextStatus::cut_short:
        return N_("the compressed text is cut short");
    case TextStatus::too_large:
        return N_("the text is larger than --max-size allows");
    case TextStatus::bad_utf8:
        return N_("the text is not valid UTF-8");
    case TextStatus::has_nul:
        return N_("the text holds a NUL byte, which no text chunk may hold");
    default:
        return N_("out of memory");
    }
}

}  // namespace

bool read_text_header(InputReader& reader, const WalkChunk& chunk, TextHeader& header, TextHeaderStatus& status)
{
    const std::size_t available = chunk.length < reader.capacity ? chunk.length : reader.capacity;
    const std::uint8_t* data = bytes_at(reader, chunk.offset + kDataOffset, available);
    if (data == nullptr && available > 0)
        return false;
    status = parse_text_header(text_chunk_type(chunk.type), data, available, chunk.length, header);
    return true;
}

bool has_keyword(TextHeaderStatus status)
{
    return status != TextHeaderStatus::no_keyword_end;
}

const char* keyword_problem_text(KeywordProblem problem)
{
    switch (problem) {
    case KeywordProblem::none:
        return nullptr;
    case KeywordProblem::empty:
        return N_("the keyword is empty");
    case KeywordProblem::too_long:
        return N_("the keyword is longer than 79 bytes");
    case KeywordProblem::not_printable:
        return N_("the keyword holds a character that is not printable Latin-1");
    case KeywordProblem::leading_space:
        return N_("the keyword starts with a space");
    case KeywordProblem::trailing_space:
        return N_("the keyword ends with a space");
    case KeywordProblem::double_space:
        return N_("the keyword holds two spaces in a row");
    }
    return nullptr;
}

const char* header_problem(TextHeaderStatus status, KeywordProblem keyword_problem)
{
    switch (status) {
    case TextHeaderStatus::ok:
        return keyword_problem_text(keyword_problem);
    case TextHeaderStatus::incomplete:
        return N_("the fields in front of the text are longer than 1 MiB");
    case TextHeaderStatus::no_keyword_end:
        return N_("no NUL ends the keyword");
    case TextHeaderStatus::cut_short:
        return N_("the chunk ends inside the fields in front of the text");
    case TextHeaderStatus::bad_compression_flag:
        return N_("unknown compression flag");
    case TextHeaderStatus::bad_compression_method:
        return N_("unknown compression method");
    case TextHeaderStatus::bad_translated_keyword:
        return N_("the translated keyword is not valid UTF-8");
    }
    return nullptr;
}

DecodeResult decode_text(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                         std::uint64_t limit, TextSink sink, void* context, const char*& problem)
{
    problem = nullptr;
    Decoding decoding;
    decoding.status = TextStatus::more;
    if (!begin_text_decode(decoding.decoder, header, limit, sink, context)) {
        problem = text_problem(TextStatus::no_memory);
        return DecodeResult::undecodable;
    }
    const std::uint64_t start = chunk.offset + kDataOffset + header.text_offset;
    const bool read = read_range(reader, start, chunk.length - header.text_offset, feed_piece, &decoding);
    if (decoding.status != TextStatus::more) {
        release_text_decode(decoding.decoder);
        if (decoding.status == TextStatus::sink_failed)
            return DecodeResult::sink_failed;
        problem = text_problem(decoding.status);
        return DecodeResult::undecodable;
    }
    if (!read) {
        release_text_decode(decoding.decoder);
        return DecodeResult::read_failed;
    }
    const TextStatus status = finish_text_decode(decoding.decoder);
    if (status == TextStatus::done)
        return DecodeResult::decoded;
    problem = text_problem(status);
    return DecodeResult::undecodable;
}

DecodeResult text_decodes(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                        std::uint64_t limit, const char*& problem)
{
    return decode_text(reader, chunk, header, limit, nullptr, nullptr, problem);
}
