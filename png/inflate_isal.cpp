// The inflater on Intel's ISA-L (igzip), which inflates about twice as fast
// as zlib on this project's machines. It keeps the contract of inflate.h to
// the letter, zlib's backend being the reference: the two-byte header and the
// Adler-32 trailer are read here, ISA-L inflates only the deflate data between
// them, so that both backends refuse the same headers and say exactly where a
// stream ended.
#include "png/inflate.h"

#include <isa-l/igzip_lib.h>

#include <new>

namespace {

// Decoded bytes pass through this much at a time.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

// ISA-L takes counts of 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

enum class Part { header, data, trailer, ended };

struct IsalState {
    inflate_state stream;
    Part part;
    std::uint8_t header[2];
    std::uint8_t trailer[4];
    std::size_t held;  // bytes of the header or the trailer so far
    std::uint8_t output[kOutputPiece];
};

// The header checks zlib makes: check bits, method 8, a window of at most
// 32 KiB, no preset dictionary (PNG's streams never have one).
bool header_acceptable(const std::uint8_t header[2])
{
    const unsigned cmf = header[0];
    const unsigned flg = header[1];
    return (cmf * 256 + flg) % 31 == 0 && (cmf & 0x0Fu) == 8 && (cmf >> 4) <= 7 && (flg & 0x20u) == 0;
}

std::uint32_t load_be32_bytes(const std::uint8_t bytes[4])
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Takes up to `wanted` - state.held bytes into `into`; returns how many.
std::size_t take_bytes(IsalState& state, std::uint8_t* into, std::size_t wanted,
                       const std::uint8_t* input, std::size_t count)
{
    std::size_t taken = 0;
    while (state.held < wanted && taken < count)
        into[state.held++] = input[taken++];
    return taken;
}

// Inflates deflate data from `input`; `consumed` is what the data took. Sets
// state.part to trailer when the last block ended.
InflateStatus inflate_data(Inflater& inflater, IsalState& state, const std::uint8_t* input,
                           std::size_t count, std::size_t& consumed)
{
    inflate_state& s = state.stream;
    consumed = 0;
    while (consumed < count) {
        const std::size_t piece = count - consumed < kMostPerCall ? count - consumed : kMostPerCall;
        s.next_in = const_cast<std::uint8_t*>(input + consumed);
        s.avail_in = static_cast<std::uint32_t>(piece);
        for (;;) {
            // Never more output than the limit leaves, plus one byte to find
            // out that there is more.
            const std::uint64_t left = inflater.limit - inflater.produced;
            const std::size_t room = left < kOutputPiece ? static_cast<std::size_t>(left) + 1 : kOutputPiece;
            s.next_out = state.output;
            s.avail_out = static_cast<std::uint32_t>(room < kOutputPiece ? room : kOutputPiece);
            const std::uint32_t asked = s.avail_out;
            const std::uint32_t before_in = s.avail_in;
            const int result = isal_inflate(&s);
            // On a fault, what ISA-L wrote in the same call may be more than
            // the bytes before the fault: it is not handed on.
            if (result != ISAL_DECOMP_OK)
                return InflateStatus::bad_stream;
            const std::size_t out = asked - s.avail_out;
            const InflateStatus delivered = deliver_output(inflater, state.output, out);
            if (delivered != InflateStatus::more)
                return delivered;
            if (s.block_state == ISAL_BLOCK_FINISH) {
                // ISA-L reads ahead: whole bytes it holds past the last
                // block (in its bit buffer, or in its small input buffer) are
                // the trailer and what follows the stream. They are the last
                // bytes it took from this input, since the block could end
                // only with bytes of this call, so they are given back and
                // read again as the trailer.
                const std::size_t unread =
                    static_cast<std::size_t>(s.read_in_length / 8) + static_cast<std::size_t>(s.tmp_in_size);
                const std::size_t taken = piece - s.avail_in;
                consumed += taken > unread ? taken - unread : 0;
                state.part = Part::trailer;
                state.held = 0;
                return InflateStatus::more;
            }
            if (s.avail_in == 0 && s.avail_out != 0)
                break;
            if (out == 0 && s.avail_in == before_in)
                return InflateStatus::bad_stream;  // no progress: never loop on it
        }
        consumed += piece - s.avail_in;
    }
    return InflateStatus::more;
}

}  // namespace

bool inflate_begin(Inflater& inflater, std::uint64_t limit, InflateSink sink, void* context)
{
    inflater = Inflater{nullptr, 0, limit, sink, context};
    auto* state = new (std::nothrow) IsalState;
    if (state == nullptr)
        return false;
    isal_inflate_init(&state->stream);
    // Raw deflate with the Adler-32 of the output kept; header and trailer are ours.
    state->stream.crc_flag = ISAL_ZLIB_NO_HDR;
    state->part = Part::header;
    state->held = 0;
    inflater.state = state;
    return true;
}

InflateStatus inflate_feed(Inflater& inflater, const std::uint8_t* input, std::size_t count,
                           std::size_t& consumed)
{
    auto* state = static_cast<IsalState*>(inflater.state);
    consumed = 0;
    if (state->part == Part::header) {
        consumed += take_bytes(*state, state->header, 2, input, count);
        if (state->held < 2)
            return InflateStatus::more;
        if (!header_acceptable(state->header))
            return InflateStatus::bad_stream;
        state->part = Part::data;
    }
    if (state->part == Part::data && consumed < count) {
        std::size_t taken = 0;
        const InflateStatus status = inflate_data(inflater, *state, input + consumed, count - consumed, taken);
        consumed += taken;
        if (status != InflateStatus::more)
            return status;
    }
    if (state->part == Part::trailer) {
        consumed += take_bytes(*state, state->trailer, 4, input + consumed, count - consumed);
        if (state->held < 4)
            return InflateStatus::more;
        state->part = Part::ended;
        return load_be32_bytes(state->trailer) == state->stream.crc ? InflateStatus::done
                                                                   : InflateStatus::bad_checksum;
    }
    return state->part == Part::ended ? InflateStatus::done : InflateStatus::more;
}

void inflate_end(Inflater& inflater)
{
    delete static_cast<IsalState*>(inflater.state);
    inflater.state = nullptr;
}
