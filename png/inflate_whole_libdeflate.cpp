// Whole streams inflated by libdeflate, checked against zlib's rules
// (deflate_rules.h) where libdeflate is more lenient; and libdeflate's
// Adler-32, several times as fast as zlib's, for the streaming inflater.
#include "png/deflate_rules.h"
#include "png/inflate.h"

#include <libdeflate.h>

#include <atomic>
#include <memory>

namespace {

std::atomic<bool> g_enabled{true};

constexpr std::size_t kZlibHeader = 2;
constexpr std::size_t kAdler32 = 4;

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// One decompressor per thread, kept from one stream to the next: a new one
// is cleared whole (about 11 KiB) and builds the fixed codes again, which
// for many small files costs a tenth of inflating them.
libdeflate_decompressor* decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> kept(libdeflate_alloc_decompressor());
    return kept.get();
}

}  // namespace

bool inflate_whole_enabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void set_inflate_whole_enabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count)
{
    return libdeflate_adler32(adler, bytes, count);
}

InflateStatus inflate_whole(const std::uint8_t* input, std::size_t count, std::uint8_t* output,
                            std::size_t room, std::size_t& consumed, std::size_t& produced)
{
    libdeflate_decompressor* const kept = decompressor();
    if (kept == nullptr)
        return InflateStatus::no_memory;
    std::size_t in = 0;
    std::size_t out = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(kept, input, count, output, room, &in, &out);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        return InflateStatus::too_large;
    // libdeflate reads the header and the Adler-32 as zlib does; between
    // them, its leniencies are looked for.
    if (result != LIBDEFLATE_SUCCESS || in < kZlibHeader + kAdler32 ||
        !deflate_keeps_zlib_rules(input + kZlibHeader, in - kZlibHeader - kAdler32))
        return InflateStatus::bad_stream;
    consumed = in;
    produced = out;
    return InflateStatus::done;
}
