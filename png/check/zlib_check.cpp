/*
 * Checks one zlib stream piece by piece. The first feed may be tried as a whole stream; otherwise
 * the two-byte header is gathered (possibly across calls) and judged before an inflater exists.
 * The inflater is then started and fed the header and the rest. Once status leaves more it stays
 * put, and later bytes only add to trailing after a done. A failed whole try leaves the check
 * untouched, so the same bytes take the streaming path and get its verdict. report_stream_failure
 * turns a final status into a problem, with separate codes for image data and compressed text.
 */
#include "png/check/zlib_check.h"

#include <memory>
#include <new>

namespace {

// The header checks in the order zlib itself makes them, so that a header
// broken in several ways gets the same first complaint from both.
ZlibStatus header_status(const std::uint8_t header[2])
{
    // FCHECK first: e.g. 0x78 0x9C gives 120*256+156 = 30876 = 31*996, which passes. Then CM (low
    // nibble) must be 8, CINFO (high nibble) at most 7, and the FDICT bit 0x20 clear.
    const unsigned cmf = header[0];
    const unsigned flg = header[1];
    if ((cmf * 256 + flg) % 31 != 0)
        return ZlibStatus::header_check_invalid;
    if ((cmf & 0x0Fu) != 8)
        return ZlibStatus::method_invalid;
    if ((cmf >> 4) > 7)
        return ZlibStatus::window_invalid;
    if ((flg & 0x20u) != 0)
        return ZlibStatus::dictionary;
    return ZlibStatus::more;
}

// The output of whole streams, kept from one stream to the next on each
// thread: fresh memory costs a page fault per page on first touch, which
// for many small files costs as much as inflating them. Its pages are
// touched only as far as the largest output so far.
std::uint8_t* whole_output()
{
    // Allocated once per thread with nothrow, so a failure yields null and the whole try falls
    // back to streaming.
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kMostWholeOutput]);
    return buffer.get();
}

ZlibStatus status_of(InflateStatus status)
{
    // no_memory falls through to the return after the switch, as would any value not listed.
    switch (status) {
    case InflateStatus::more:
        return ZlibStatus::more;
    case InflateStatus::done:
        return ZlibStatus::done;
    case InflateStatus::bad_stream:
        return ZlibStatus::bad_stream;
    case InflateStatus::bad_checksum:
        return ZlibStatus::bad_checksum;
    case InflateStatus::too_large:
        return ZlibStatus::too_large;
    case InflateStatus::sink_failed:
        return ZlibStatus::sink_failed;
    case InflateStatus::no_memory:
        break;
    }
    return ZlibStatus::no_memory;
}

// Feeds the inflater; counts what follows the end of the stream.
ZlibStatus inflate_bytes(ZlibCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t consumed = 0;
    check.status = status_of(inflate_feed(check.inflater, bytes, count, consumed));
    // After done, the unconsumed bytes are trailing: e.g. 50 fed and a stream ending after 42 add
    // 8.
    if (check.status == ZlibStatus::done)
        check.trailing += count - consumed;
    return check.status;
}

}  // namespace

void zlib_check_begin(ZlibCheck& check, std::uint64_t limit, InflateSink sink, void* context)
{
    check = ZlibCheck{};
    check.status = ZlibStatus::more;
    check.try_whole = inflate_whole_enabled();
    check.limit = limit;
    check.sink = sink;
    check.context = context;
}

ZlibStatus zlib_check_feed(ZlibCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    if (check.status != ZlibStatus::more) {
        if (check.status == ZlibStatus::done)
            check.trailing += count;
        return check.status;
    }
    // Tried only on the very first feed and cleared either way. The output room is the lesser of
    // the limit and the buffer, and the input is capped at kMostWholeInput.
    if (check.try_whole && check.header_count == 0) {
        check.try_whole = false;
        const std::uint64_t room = check.limit < kMostWholeOutput ? check.limit : kMostWholeOutput;
        if (count <= kMostWholeInput && zlib_check_try_whole(check, bytes, count, static_cast<std::size_t>(room)))
            return check.status;
    }
    if (check.header_count < 2) {
        // The header may arrive split, a byte at a time.
        while (check.header_count < 2 && count > 0) {
            // Header bytes are taken out of this piece, so count and bytes then cover only what
            // follows.
            check.header[check.header_count++] = *bytes++;
            --count;
        }
        if (check.header_count < 2)
            return check.status;
        check.status = header_status(check.header);
        if (check.status != ZlibStatus::more)
            return check.status;
        if (!inflate_begin(check.inflater, check.limit, check.sink, check.context))
            return check.status = ZlibStatus::no_memory;
        check.inflating = true;
        // The inflater takes the stream from its first byte, so the two held header bytes go in
        // before the rest.
        if (inflate_bytes(check, check.header, 2) != ZlibStatus::more)
            return check.status;
    }
    // A piece that held only header bytes ends here.
    if (count == 0)
        return check.status;
    return inflate_bytes(check, bytes, count);
}

bool zlib_check_try_whole(ZlibCheck& check, const std::uint8_t* bytes, std::size_t count, std::size_t room)
{
    // A header that breaks PNG's rules is reported as the streaming check reports it.
    if (check.header_count != 0 || count < 2 || header_status(bytes) != ZlibStatus::more || room > check.limit ||
        room > kMostWholeOutput)
        return false;
    std::uint8_t* const output = whole_output();
    if (output == nullptr)
        return false;
    std::size_t consumed = 0;
    std::size_t produced = 0;
    // Any result but done returns false before the check is touched.
    if (inflate_whole(bytes, count, output, room, consumed, produced) != InflateStatus::done)
        return false;
    check.header[0] = bytes[0];
    check.header[1] = bytes[1];
    check.header_count = 2;
    // Recorded in the inflater so zlib_check_output reads the same either way; inflating stays
    // false, so zlib_check_end has nothing to release.
    check.inflater.produced = produced;
    // A null sink or empty output skips the sink; a refusing sink gives sink_failed, which is
    // reported as out of memory.
    const bool taken = check.sink == nullptr || produced == 0 || check.sink(check.context, output, produced);
    check.status = taken ? ZlibStatus::done : ZlibStatus::sink_failed;
    check.trailing = count - consumed;
    return true;
}

std::uint64_t zlib_check_output(const ZlibCheck& check)
{
    return check.inflater.produced;
}

void zlib_check_end(ZlibCheck& check)
{
    if (check.inflating)
        inflate_end(check.inflater);
    check.inflating = false;
}

std::uint64_t zlib_window_size(const std::uint8_t header[2])
{
    // 2^(CINFO+8): CINFO 7 gives 32768, CINFO 8 gives 65536.
    return std::uint64_t{1} << ((header[0] >> 4) + 8);
}

void report_stream_failure(const ZlibCheck& check, StreamKind kind, const WalkChunk& chunk,
                           ProblemList& problems)
{
    const bool image = kind == StreamKind::image_data;
    switch (check.status) {
    case ZlibStatus::method_invalid:
        add_problem(problems, ProblemCode::zlib_method_invalid, &chunk, {check.header[0] & 0x0Fu});
        break;
    case ZlibStatus::window_invalid:
        add_problem(problems, ProblemCode::zlib_window_invalid, &chunk, {zlib_window_size(check.header)});
        break;
    case ZlibStatus::header_check_invalid:
        add_problem(problems, ProblemCode::zlib_header_check_invalid, &chunk);
        break;
    case ZlibStatus::dictionary:
        add_problem(problems, ProblemCode::zlib_dictionary, &chunk);
        break;
    case ZlibStatus::bad_stream:
        add_problem(problems, image ? ProblemCode::image_data_invalid : ProblemCode::compressed_data_invalid,
                    &chunk);
        break;
    case ZlibStatus::bad_checksum:
        add_problem(problems, image ? ProblemCode::image_data_checksum : ProblemCode::compressed_data_checksum,
                    &chunk);
        break;
    case ZlibStatus::too_large:
        add_problem(problems, image ? ProblemCode::image_data_too_large : ProblemCode::compressed_data_too_large,
                    &chunk, {check.limit});
        break;
    case ZlibStatus::no_memory:
    case ZlibStatus::sink_failed:
        add_problem(problems, ProblemCode::out_of_memory, &chunk);
        break;
    case ZlibStatus::more:
    case ZlibStatus::done:
        break;
    }
}
