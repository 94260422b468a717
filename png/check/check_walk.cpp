#include "png/check/check_walk.h"

#include "png/check/check_problems.h"
#include "png/chunk_format.h"
#include "png/crc32.h"

namespace {

std::size_t next_piece(std::uint64_t left, std::size_t most, PieceSize piece_size, void* context)
{
    std::size_t piece = most;
    if (piece_size != nullptr) {
        const std::size_t asked = piece_size(context);
        piece = asked == 0 ? 1 : asked < most ? asked : most;
    }
    return left < piece ? static_cast<std::size_t>(left) : piece;
}

// Hands the data of `chunk` to the validator piece by piece, and its CRC.
// Every data byte is read once, for the CRC and for the validator. False when
// the source cannot give them.
bool feed_chunk(Validator& validator, const ChunkSource& source, const WalkChunk& chunk, std::size_t most_piece,
                PieceSize piece_size, void* context)
{
    std::uint32_t crc = crc32_update(0, chunk.type, kTypeSize);
    std::uint64_t at = chunk.offset + kDataOffset;
    std::uint64_t left = chunk.length;
    while (left > 0) {
        const std::size_t piece = next_piece(left, most_piece, piece_size, context);
        const std::uint8_t* bytes = source.bytes_at(source, at, piece);
        if (bytes == nullptr)
            return false;
        crc = crc32_update(crc, bytes, piece);
        check_chunk_data(validator, bytes, piece);
        at += piece;
        left -= piece;
    }
    const std::uint8_t* stored = source.bytes_at(source, at, 4);
    if (stored == nullptr)
        return false;
    check_chunk_end(validator, load_be32(stored), crc);
    return true;
}

// A streamed source seen as a ChunkSource, for feed_chunk: a request the
// stream cannot fill says whether it ended there or failed.
struct StreamReading {
    const StreamedSource* stream;
    bool ended;
    std::uint64_t end;  // where it ended
};

const std::uint8_t* streamed_bytes_at(const ChunkSource& source, std::uint64_t offset, std::size_t count)
{
    auto& reading = *static_cast<StreamReading*>(source.reader);
    std::size_t got = 0;
    const std::uint8_t* bytes = reading.stream->bytes_from(reading.stream->reader, offset, count, got);
    if (bytes != nullptr && got < count) {
        reading.ended = true;
        reading.end = offset + got;
        return nullptr;
    }
    return bytes;
}

}  // namespace

bool check_stream(Validator& validator, const StreamedSource& stream, std::size_t most_piece)
{
    StreamReading reading = {&stream, false, 0};
    if (most_piece > stream.window)
        most_piece = stream.window;
    const ChunkSource source = {streamed_bytes_at, nullptr, &reading, UINT64_MAX, most_piece};
    std::size_t got = 0;
    const std::uint8_t* first = stream.bytes_from(stream.reader, 0, kSignatureView, got);
    if (first == nullptr)
        return false;
    // A stream shorter than the view has its size known; a longer one is
    // larger than any size the signature's check asks about.
    if (!check_start(validator, got > 0 ? first : nullptr, got, got < kSignatureView ? got : UINT64_MAX)) {
        check_abandon(validator);
        return true;
    }
    // The walk of chunk_walk.h, deciding each chunk's fit as soon as the
    // stream shows it: `size` is what the end of a file would be for those
    // decisions, the stream's end once it is known.
    std::uint64_t next = kSignatureSize;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    for (;;) {
        const std::uint8_t* header = stream.bytes_from(stream.reader, next, kChunkOverhead, got);
        if (header == nullptr)
            return false;
        size = next + got;
        if (got < kChunkOverhead)
            break;  // too short for a chunk: the end
        // Taken out before the window moves on.
        WalkChunk chunk = {index, next, load_be32(header), {header[4], header[5], header[6], header[7]}};
        const std::uint32_t length = chunk.length;
        if (length > kMaxChunkLength)
            break;  // no chunk has that length; the bytes up to here are enough to say so
        // As much of the chunk as the window holds: all of it, or enough to
        // know that the stream goes on past the window.
        const bool seen_whole = length <= stream.window - kChunkOverhead;
        const std::size_t ahead = seen_whole ? length + kChunkOverhead : stream.window;
        if (stream.bytes_from(stream.reader, next, ahead, got) == nullptr)
            return false;
        if (got < ahead) {
            size = next + got;
            break;  // runs past the end
        }
        ++index;
        const bool go_on = check_chunk_start(validator, chunk);
        if (!feed_chunk(validator, source, chunk, most_piece, nullptr, nullptr)) {
            if (seen_whole || !reading.ended)
                return false;
            add_problem(validator.problems, ProblemCode::chunk_truncated, &chunk,
                        {chunk.length, reading.end - chunk.offset - kDataOffset});
            check_abandon(validator);
            return true;
        }
        next += std::uint64_t{length} + kChunkOverhead;
        if (!go_on)
            break;
    }
    if (validator.iend_seen) {
        // What follows IEND is counted: read to the end of the stream.
        for (size = next;; size += got) {
            if (stream.bytes_from(stream.reader, size, stream.window, got) == nullptr)
                return false;
            if (got < stream.window) {
                size += got;
                break;
            }
        }
    }
    const std::uint64_t left = size - next;
    const std::size_t count = validator.iend_seen ? 0 : left < kDataOffset ? static_cast<std::size_t>(left) : kDataOffset;
    const std::uint8_t* at_stop = count > 0 ? stream.bytes_from(stream.reader, next, count, got) : nullptr;
    if (count > 0 && (at_stop == nullptr || got < count))
        return false;
    check_finish(validator, size, next, at_stop, count);
    return true;
}

bool check_datastream(Validator& validator, const ChunkSource& source, std::size_t most_piece,
                      PieceSize piece_size, void* context)
{
    const std::uint64_t size = source.size;
    const std::size_t view = size < kSignatureView ? static_cast<std::size_t>(size) : kSignatureView;
    const std::uint8_t* first = view > 0 ? source.bytes_at(source, 0, view) : nullptr;
    if (view > 0 && first == nullptr)
        return false;
    if (!check_start(validator, first, view, size)) {
        check_abandon(validator);
        return true;
    }
    ChunkWalk walk;
    start_walk(walk, source);
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const bool go_on = check_chunk_start(validator, chunk);
        if (!feed_chunk(validator, source, chunk, most_piece, piece_size, context))
            return false;
        if (!go_on)
            break;
    }
    if (walk.failed)
        return false;
    // Where the walk stopped before IEND, the header bytes there say why.
    const std::uint64_t left = size - walk.next;
    const std::size_t count = validator.iend_seen ? 0 : left < kDataOffset ? static_cast<std::size_t>(left) : kDataOffset;
    const std::uint8_t* at_stop = count > 0 ? source.bytes_at(source, walk.next, count) : nullptr;
    if (count > 0 && at_stop == nullptr)
        return false;
    check_finish(validator, size, walk.next, at_stop, count);
    return true;
}
