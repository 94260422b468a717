#include "png/check/check_walk.h"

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

}  // namespace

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
        // Every data byte is read once, for the CRC and for the validator.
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
