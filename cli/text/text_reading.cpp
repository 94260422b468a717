/*
 * Reads a text chunk's header fields from the reader's buffer and streams its text through a
 * TextDecoder, folding the decoder's and the reader's outcomes into one DecodeResult. read_range
 * hands the file's pieces to feed_piece, which feeds the decoder and stops the read at the first
 * status other than more. decode_text checks that status before the read's result, and it releases
 * the decoder on each early exit before returning.
 */
#include "cli/text/text_reading.h"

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

}  // namespace

bool read_text_header(InputReader& reader, const WalkChunk& chunk, TextHeader& header, TextHeaderStatus& status)
{
    const std::size_t available = chunk.length < reader.capacity ? chunk.length : reader.capacity;
    const std::uint8_t* data = bytes_at(reader, chunk.offset + kDataOffset, available);
    // A zero-length chunk asks for no bytes, so a null pointer then is no read failure; the parser
    // just sees zero bytes.
    if (data == nullptr && available > 0)
        return false;
    status = parse_text_header(text_chunk_type(chunk.type), data, available, chunk.length, header);
    return true;
}

bool has_keyword(TextHeaderStatus status)
{
    return status != TextHeaderStatus::no_keyword_end;
}

DecodeResult decode_text(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                         std::uint64_t limit, TextSink sink, void* context, const char*& problem)
{
    problem = nullptr;
    Decoding decoding;
    decoding.status = TextStatus::more;
    if (!begin_text_decode(decoding.decoder, header, limit, sink, context)) {
        problem = text_status_problem(TextStatus::no_memory);
        return DecodeResult::undecodable;
    }
    const std::uint64_t start = chunk.offset + kDataOffset + header.text_offset;
    const bool read = read_range(reader, start, chunk.length - header.text_offset, feed_piece, &decoding);
    // Checked before the read's own result: when feed_piece returns false the read stops as well,
    // and only the decoder's status says why.
    if (decoding.status != TextStatus::more) {
        release_text_decode(decoding.decoder);
        if (decoding.status == TextStatus::sink_failed)
            return DecodeResult::sink_failed;
        problem = text_status_problem(decoding.status);
        return DecodeResult::undecodable;
    }
    if (!read) {
        release_text_decode(decoding.decoder);
        return DecodeResult::read_failed;
    }
    // The whole range was fed without a stop; only a finish that reports done counts as decoded,
    // so a stream that ends early is still caught here.
    const TextStatus status = finish_text_decode(decoding.decoder);
    if (status == TextStatus::done)
        return DecodeResult::decoded;
    problem = text_status_problem(status);
    return DecodeResult::undecodable;
}

DecodeResult text_decodes(InputReader& reader, const WalkChunk& chunk, const TextHeader& header,
                        std::uint64_t limit, const char*& problem)
{
    return decode_text(reader, chunk, header, limit, nullptr, nullptr, problem);
}
