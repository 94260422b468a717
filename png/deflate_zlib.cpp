// Deflating with zlib, whichever library inflates.
#include "png/inflate.h"

#include <zlib.h>

#include <new>

namespace {

// Compressed bytes pass through this much at a time.
constexpr std::size_t kOutputPiece = std::size_t{1} << 16;

// The stream and its 64 KiB output buffer are allocated together on the heap, which keeps the
// buffer off the stack.
struct DeflateState {
    z_stream stream;
    Bytef output[kOutputPiece];
};

// zlib takes counts of 32 bits.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

}  // namespace

bool deflate_all(const std::uint8_t* input, std::size_t count, InflateSink sink, void* context)
{
    auto* state = new (std::nothrow) DeflateState;
    if (state == nullptr)
        return false;
    z_stream& z = state->stream;
    // With zalloc, zfree and opaque zeroed, deflateInit uses zlib's default allocators.
    z = z_stream{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) {
        delete state;
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    int result = Z_OK;
    while (ok && result != Z_STREAM_END) {
        // avail_in is a uInt, so input goes in pieces of at most 2^30 bytes. Only the piece that
        // reaches `count` asks for Z_FINISH.
        const std::size_t piece = count - done < kMostPerCall ? count - done : kMostPerCall;
        z.next_in = const_cast<Bytef*>(input + done);
        z.avail_in = static_cast<uInt>(piece);
        const int flush = done + piece == count ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = state->output;
            z.avail_out = kOutputPiece;
            result = deflate(&z, flush);
            const std::size_t out = kOutputPiece - z.avail_out;
            if (result == Z_STREAM_ERROR || (out > 0 && !sink(context, state->output, out)))
                ok = false;
        } while (ok && z.avail_out == 0);
        // Advances by what deflate actually consumed.
        done += piece - z.avail_in;
    }
    deflateEnd(&z);
    delete state;
    return ok;
}
