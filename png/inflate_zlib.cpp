// The inflater on zlib. zlib reads the header, the data and the Adler-32
// and judges all of them; only the checksum itself is computed here, with
// the fastest code the build has (adler32_update), and compared with the
// value zlib read, where zlib would compare it.
#include "png/inflate.h"

#include <zlib.h>

#include <new>
#include <string_view>

namespace {

// Decoded bytes pass through this much at a time.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

struct ZlibState {
    z_stream stream;
    std::uint32_t adler;   // of the output so far
    std::uint32_t tail;    // the last four bytes taken, big-endian: at the end, the stored Adler-32
    Bytef output[kOutputPiece];
};

// Shifts the last bytes of a piece of taken input into the tail.
std::uint32_t with_tail(std::uint32_t tail, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = count > 4 ? count - 4 : 0; i < count; ++i)
        tail = (tail << 8) | bytes[i];
    return tail;
}

// zlib takes counts of 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

bool inflate_begin(Inflater& inflater, std::uint64_t limit, InflateSink sink, void* context)
{
    inflater = Inflater{nullptr, 0, limit, sink, context};
    auto* state = new (std::nothrow) ZlibState;
    if (state == nullptr)
        return false;
    state->stream = z_stream{};
    state->adler = 1;
    state->tail = 0;
    // zlib still reads the Adler-32 at the end of the stream; it leaves the
    // sum and the comparison to us.
    if (inflateInit(&state->stream) != Z_OK || inflateValidate(&state->stream, 0) != Z_OK) {
        inflateEnd(&state->stream);
        delete state;
        return false;
    }
    inflater.state = state;
    return true;
}

InflateStatus inflate_feed(Inflater& inflater, const std::uint8_t* input, std::size_t count,
                           std::size_t& consumed)
{
    auto* state = static_cast<ZlibState*>(inflater.state);
    z_stream& z = state->stream;
    consumed = 0;
    while (consumed < count) {
        const std::size_t piece = count - consumed < kMostPerCall ? count - consumed : kMostPerCall;
        z.next_in = const_cast<Bytef*>(input + consumed);
        z.avail_in = static_cast<uInt>(piece);
        // Until this piece of input is used up and zlib holds no more output,
        // or the stream ends or fails.
        for (;;) {
            // Never ask for more output than the limit leaves, plus one byte
            // to find out that there is more.
            const std::uint64_t left = inflater.limit - inflater.produced;
            const std::size_t room = left < kOutputPiece ? static_cast<std::size_t>(left) + 1 : kOutputPiece;
            z.next_out = state->output;
            z.avail_out = static_cast<uInt>(room < kOutputPiece ? room : kOutputPiece);
            const uInt asked = z.avail_out;
            const uInt before_in = z.avail_in;
            const int result = inflate(&z, Z_NO_FLUSH);
            const std::size_t out = asked - z.avail_out;
            state->tail = with_tail(state->tail, z.next_in - (before_in - z.avail_in), before_in - z.avail_in);
            state->adler = adler32_update(state->adler, state->output, out);
            const InflateStatus delivered = deliver_output(inflater, state->output, out);
            if (delivered != InflateStatus::more)
                return delivered;
            if (result == Z_NEED_DICT)
                return InflateStatus::bad_stream;  // PNG streams have no preset dictionary
            if (result == Z_DATA_ERROR) {
                const bool checksum = z.msg != nullptr && std::string_view(z.msg) == "incorrect data check";
                return checksum ? InflateStatus::bad_checksum : InflateStatus::bad_stream;
            }
            if (result == Z_MEM_ERROR)
                return InflateStatus::no_memory;
            if (result == Z_STREAM_END) {
                consumed += piece - z.avail_in;
                return state->tail == state->adler ? InflateStatus::done : InflateStatus::bad_checksum;
            }
            // Z_BUF_ERROR: no progress without more input.
            if (result == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0))
                break;
        }
        const std::size_t taken = piece - z.avail_in;
        if (taken == 0)
            return InflateStatus::bad_stream;  // zlib can make no progress: never loop on it
        consumed += taken;
    }
    return InflateStatus::more;
}

void inflate_end(Inflater& inflater)
{
    auto* state = static_cast<ZlibState*>(inflater.state);
    if (state != nullptr) {
        inflateEnd(&state->stream);
        delete state;
    }
    inflater.state = nullptr;
}
