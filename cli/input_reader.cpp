/*
 * Reads an input through a fixed buffer for the PNG code. bytes_at returns a pointer to a span
 * held in the buffer; it refills the buffer with a positioned read, or, for a sequential input, by
 * sliding the buffer forward and reading on. read_range and crc_of_range hand longer ranges to a
 * sink one held piece at a time. reader_source wraps the reader as a ChunkSource. A sequential
 * reader only moves forward.
 */
#include "cli/input_reader.h"

#include "png/crc32.h"

#include <cstring>
#include <new>

namespace {

// A sequential input: keeps the bytes from `offset` on, at the buffer's
// start, and reads on until the buffer is full or the input ends.
bool slide(InputReader& reader, std::uint64_t offset)
{
    if (offset < reader.start)
        return false;  // gone by
    std::uint8_t* buffer = reader.buffer.get();
    const std::uint64_t end = reader.start + reader.filled;
    // Bytes already held from offset onward move to the buffer's start instead of being read
    // again.
    if (offset < end) {
        const auto kept = static_cast<std::size_t>(end - offset);
        std::memmove(buffer, buffer + (offset - reader.start), kept);
        reader.filled = kept;
    } else {
        reader.filled = 0;
    }
    // When offset lies past the held bytes, start becomes their end, and the loop below reads the
    // gap and drops it.
    reader.start = end < offset ? end : offset;
    // Bytes before `offset` that were never in the buffer are read and dropped.
    while (!reader.ended && (reader.start < offset || reader.filled < reader.capacity)) {
        std::size_t got = 0;
        if (!read_next(*reader.input, buffer + reader.filled, reader.capacity - reader.filled, got)) {
            reader.failed = true;
            return false;
        }
        // A read of zero bytes marks the end, so the loop stops even when the buffer is not full.
        reader.ended = got == 0;
        reader.filled += got;
        if (reader.start < offset) {
            // For example, if the held bytes end at 100, offset is 150 and a read brings 80, then
            // 50 bytes are dropped and 30 remain, starting at 150.
            const std::uint64_t dropped = offset - reader.start < reader.filled ? offset - reader.start : reader.filled;
            std::memmove(buffer, buffer + dropped, reader.filled - static_cast<std::size_t>(dropped));
            reader.filled -= static_cast<std::size_t>(dropped);
            reader.start += dropped;
        }
    }
    // False when the input ended before offset.
    return reader.start == offset;
}

bool refill(InputReader& reader, std::uint64_t offset)
{
    // A buffer that could not be allocated serves nothing.
    if (reader.buffer == nullptr)
        return false;
    if (reader.input->sequential)
        return slide(reader, offset);
    reader.start = offset;
    reader.filled = 0;
    reader.failed = !read_at(*reader.input, offset, reader.buffer.get(), reader.capacity, reader.filled);
    return !reader.failed;
}

const std::uint8_t* reader_bytes_at(const ChunkSource& source, std::uint64_t offset,
                                    std::size_t count)
{
    return bytes_at(*static_cast<InputReader*>(source.reader), offset, count);
}

struct CrcSink {
    std::uint32_t* crc;
    PieceSink sink;
    void* context;
};

bool update_crc(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto* c = static_cast<CrcSink*>(context);
    *c->crc = crc32_update(*c->crc, piece, count);
    return c->sink == nullptr || c->sink(c->context, piece, count);
}

}  // namespace

InputReader make_reader(InputStream& input, std::size_t capacity)
{
    // Not cleared: only the bytes read into it are ever looked at.
    return InputReader{&input, std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[capacity]),
                       capacity, 0, 0, false, false};
}

const std::uint8_t* bytes_at(InputReader& reader, std::uint64_t offset, std::size_t count)
{
    // The span counts as inside when it starts within the held bytes and all count bytes are held;
    // the test uses differences so that no sum can overflow.
    const bool inside = offset >= reader.start && offset - reader.start <= reader.filled &&
                        reader.filled - (offset - reader.start) >= count;
    // A count over the capacity can never be held at once, and a short refill near the input's end
    // also gives null.
    if (!inside && (count > reader.capacity || !refill(reader, offset) || reader.filled < count))
        return nullptr;
    return reader.buffer.get() + (offset - reader.start);
}

std::size_t bytes_available(InputReader& reader, std::uint64_t offset, std::size_t count)
{
    if (bytes_at(reader, offset, count) != nullptr)
        return count;
    // Otherwise the result is the part of the span that is held: zero after a failure, or for an
    // offset outside the buffer.
    if (reader.failed || offset < reader.start || offset - reader.start > reader.filled)
        return 0;
    return reader.filled - static_cast<std::size_t>(offset - reader.start);
}

bool read_range(InputReader& reader, std::uint64_t offset, std::uint64_t count, PieceSink sink,
                void* context)
{
    while (count > 0) {
        const bool inside = offset >= reader.start && offset - reader.start < reader.filled;
        // A refill that brings nothing means the input ended before the range did.
        if (!inside && (!refill(reader, offset) || reader.filled == 0))
            return false;
        const auto at = static_cast<std::size_t>(offset - reader.start);
        const std::size_t held = reader.filled - at;
        const std::size_t piece = count < held ? static_cast<std::size_t>(count) : held;
        if (!sink(context, reader.buffer.get() + at, piece))
            return false;
        offset += piece;
        count -= piece;
    }
    return true;
}

bool crc_of_range(InputReader& reader, std::uint64_t offset, std::uint64_t count,
                  std::uint32_t& crc, PieceSink sink, void* context)
{
    CrcSink crc_sink = {&crc, sink, context};
    return read_range(reader, offset, count, update_crc, &crc_sink);
}

// The source holds only the reader's address, so the reader must outlive it.
ChunkSource reader_source(InputReader& reader)
{
    return ChunkSource{reader_bytes_at, nullptr, &reader, reader.input->size, reader.capacity};
}
