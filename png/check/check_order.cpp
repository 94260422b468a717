#include "png/check/check_order.h"

#include "png/chunk_format.h"

#include <cstring>

namespace {

// The signature as three common text conversions leave it: CR LF made LF
// (89 50 4E 47 0A 1A 0A), LF made CR LF (89 50 4E 47 0D 0D 0A 1A 0D 0A),
// and the high bit of each byte cleared by a 7-bit channel (09 50 4E 47 ...).
const std::uint8_t kCrLfToLf[] = {0x89, 'P', 'N', 'G', 0x0A, 0x1A, 0x0A};
const std::uint8_t kLfToCrLf[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0D, 0x0A, 0x1A, 0x0D, 0x0A};
const std::uint8_t kHighBitCleared[] = {0x09, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool starts_with(const std::uint8_t* bytes, std::size_t count, const std::uint8_t* prefix,
                 std::size_t length)
{
    // No bytes (an empty file) are a prefix of anything, and may be null.
    return count >= length && (length == 0 || std::memcmp(bytes, prefix, length) == 0);
}

std::size_t known_index(const KnownChunk* known)
{
    return static_cast<std::size_t>(known - kKnownChunks);
}

// The seen bits hold 64 types; the table has fewer, and a row past them is
// simply never counted (fails safe: no false "repeated").
bool seen_before(const OrderState& order, const KnownChunk* known)
{
    const std::size_t i = known_index(known);
    return i < 64 && (order.seen_known & (std::uint64_t{1} << i)) != 0;
}

void mark_seen(OrderState& order, const KnownChunk* known)
{
    const std::size_t i = known_index(known);
    if (i < 64)
        order.seen_known |= std::uint64_t{1} << i;
}

bool seen_type(const OrderState& order, const char* type)
{
    const KnownChunk* known = find_known_chunk(reinterpret_cast<const std::uint8_t*>(type));
    return known != nullptr && seen_before(order, known);
}

// The rule of the chunk's place in the table against what came before it.
void check_place(OrderState& order, const WalkChunk& chunk, const KnownChunk& known,
                 ProblemList& problems)
{
    switch (known.place) {
    case ChunkPlace::before_plte:
        if (order.idat_seen)
            add_problem(problems, ProblemCode::chunk_after_idat, &chunk);
        else if (order.plte_seen)
            add_problem(problems, ProblemCode::chunk_after_plte, &chunk);
        break;
    case ChunkPlace::after_plte:
        if (order.idat_seen) {
            add_problem(problems, ProblemCode::chunk_after_idat, &chunk);
        } else if (!order.plte_seen && !order.after_plte_waiting) {
            // Wrong only if a PLTE follows: decided when one does.
            order.after_plte_waiting = true;
            order.first_after_plte = chunk;
        }
        break;
    case ChunkPlace::before_idat:
        if (order.idat_seen)
            add_problem(problems, ProblemCode::chunk_after_idat, &chunk);
        break;
    case ChunkPlace::after_idat:
        if (!order.idat_seen)
            add_problem(problems, ProblemCode::chunk_before_idat, &chunk);
        break;
    case ChunkPlace::first:
    case ChunkPlace::last:
    case ChunkPlace::image_data:
    case ChunkPlace::frame_control:  // the animation rules place fcTL
    case ChunkPlace::anywhere:
        break;
    }
}

}  // namespace

bool check_signature(const std::uint8_t* bytes, std::size_t count, std::uint64_t file_size,
                     ProblemList& problems)
{
    if (starts_with(bytes, count, kPngSignature, kSignatureSize))
        return true;
    if (starts_with(bytes, count, kLfToCrLf, sizeof kLfToCrLf))
        add_problem(problems, ProblemCode::signature_lf_to_crlf, nullptr);
    else if (starts_with(bytes, count, kCrLfToLf, sizeof kCrLfToLf))
        add_problem(problems, ProblemCode::signature_crlf_to_lf, nullptr);
    else if (starts_with(bytes, count, kHighBitCleared, sizeof kHighBitCleared))
        add_problem(problems, ProblemCode::signature_high_bit_cleared, nullptr);
    else if (file_size < kSignatureSize && starts_with(kPngSignature, kSignatureSize, bytes, count))
        add_problem(problems, ProblemCode::signature_truncated, nullptr, {file_size});
    else
        add_problem(problems, ProblemCode::signature_invalid, nullptr);
    return false;
}

const KnownChunk* check_chunk_type(const WalkChunk& chunk, ProblemList& problems)
{
    // Lengths are limited to 2^31 - 1; the walk takes any that fits the file.
    if (chunk.length > kMaxChunkLength)
        add_problem(problems, ProblemCode::chunk_length_invalid, &chunk, {chunk.length});
    if (!has_letter_bytes(chunk.type)) {
        add_problem(problems, ProblemCode::chunk_type_invalid, &chunk);
        return nullptr;
    }
    const KnownChunk* known = find_known_chunk(chunk.type);
    if (known != nullptr)
        return known;
    if (is_critical(chunk.type))
        add_problem(problems, ProblemCode::unknown_critical_chunk, &chunk);
    else
        add_problem(problems, is_private(chunk.type) ? ProblemCode::private_chunk
                                                      : ProblemCode::unregistered_chunk,
                    &chunk);
    if (has_reserved_bit(chunk.type))
        add_problem(problems, ProblemCode::reserved_bit_set, &chunk);
    return nullptr;
}

void begin_order(OrderState& order)
{
    order = OrderState{};
}

void check_chunk_order(OrderState& order, const WalkChunk& chunk, const KnownChunk* known,
                       int colour_type, ProblemList& problems)
{
    const bool first = order.chunks++ == 0;
    const bool idat = same_type(chunk.type, "IDAT");
    if (first && !same_type(chunk.type, "IHDR"))
        add_problem(problems, ProblemCode::ihdr_not_first, &chunk);
    if (order.idat_seen && !idat)
        order.idat_run_over = true;
    if (known == nullptr)
        return;

    if (!known->repeatable && seen_before(order, known))
        add_problem(problems, ProblemCode::chunk_repeated, &chunk);
    check_place(order, chunk, *known, problems);

    if (same_type(chunk.type, "IHDR")) {
        order.ihdr_seen = true;
    } else if (same_type(chunk.type, "PLTE")) {
        if (colour_type == kGreyscale || colour_type == kGreyscaleAlpha)
            add_problem(problems, ProblemCode::plte_not_allowed, &chunk, {static_cast<std::uint64_t>(colour_type)});
        if (order.after_plte_waiting) {
            add_problem(problems, ProblemCode::chunk_before_plte, &order.first_after_plte);
            order.after_plte_waiting = false;
        }
        order.plte_seen = true;
    } else if (idat) {
        if (order.idat_run_over && !order.idat_gap_reported) {
            add_problem(problems, ProblemCode::idat_not_consecutive, &chunk);
            order.idat_gap_reported = true;
        }
        if (!order.idat_seen && colour_type == kIndexed && !order.plte_seen) {
            add_problem(problems, ProblemCode::plte_missing, &chunk);
            order.plte_missing_reported = true;
        }
        order.idat_seen = true;
    } else if (same_type(chunk.type, "IEND")) {
        order.iend_seen = true;
    }
    // sRGB and iCCP both describe the colour space; decoders take sRGB.
    if ((same_type(chunk.type, "sRGB") && seen_type(order, "iCCP")) ||
        (same_type(chunk.type, "iCCP") && seen_type(order, "sRGB")))
        add_problem(problems, ProblemCode::srgb_with_iccp, &chunk);
    mark_seen(order, known);
}

void check_order_end(const OrderState& order, int colour_type, bool truncated, ProblemList& problems)
{
    // A file cut short is missing whatever its lost end held: the
    // truncation, reported already, says it all.
    if (truncated)
        return;
    if (order.chunks == 0)
        add_problem(problems, ProblemCode::ihdr_not_first, nullptr);
    if (!order.idat_seen)
        add_problem(problems, ProblemCode::idat_missing, nullptr);
    if (colour_type == kIndexed && !order.plte_seen && !order.plte_missing_reported)
        add_problem(problems, ProblemCode::plte_missing, nullptr);
    if (!order.iend_seen)
        add_problem(problems, ProblemCode::iend_missing, nullptr);
}
