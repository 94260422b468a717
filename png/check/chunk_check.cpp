/*
 * Sends a chunk's data to the check its contents need: keyword chunks go to the streaming text
 * check, and chunks with held contents go to a buffer of their first kHeldBytes bytes. Any other
 * chunk gets only its length check. Calls go begin, feed any number of times, end, then release.
 * Because begin releases first, one ChunkCheck can serve chunk after chunk. judge runs this
 * sequence on a chunk outside any walked file, reading through a FeedData callback from a
 * ChunkSource or from two blocks in memory, and then checks the acTL and fcTL fields.
 */
#include "png/check/chunk_check.h"

#include "png/check/check_animation.h"
#include "png/chunk_fields.h"

#include <cstring>

bool chunk_check_begin(ChunkCheck& check, const WalkChunk& chunk, const KnownChunk& known,
                       const ImageFacts& facts, bool fields, std::uint64_t most_inflated,
                       ProblemList& problems)
{
    // Releasing first ends any stream an earlier chunk's text check left behind.
    chunk_check_release(check);
    check.chunk = chunk;
    check.problems = &problems;
    check.route = ContentsRoute::none;
    check.held_count = 0;
    check.zero_past_held = false;
    if (is_text_chunk(chunk.type)) {
        // Their lengths have no rule: the fields tell.
        text_check_begin(check.text, chunk, most_inflated, problems);
        check.route = ContentsRoute::text;
        return true;
    }
    // The length is always judged. Contents are held only when it is right and `fields` is set;
    // false tells the caller there is no data to feed.
    const bool length_right = check_chunk_length(chunk, known, facts, problems);
    if (length_right && fields && has_held_contents(chunk.type))
        check.route = ContentsRoute::held;
    return check.route != ContentsRoute::none;
}

void chunk_check_feed(ChunkCheck& check, const std::uint8_t* bytes, std::size_t count)
{
    if (check.route == ContentsRoute::text) {
        text_check_feed(check.text, bytes, count);
        return;
    }
    if (check.route != ContentsRoute::held)
        return;
    // Only the first kHeldBytes bytes are copied; past them, only whether a zero byte occurs is
    // kept, and the search stops once one is found. With room for 10 and a 25-byte piece, 10 bytes
    // are copied and 15 are searched.
    const std::size_t room = kHeldBytes - check.held_count;
    const std::size_t n = count < room ? count : room;
    std::memcpy(check.held + check.held_count, bytes, n);
    check.held_count += n;
    if (n < count && !check.zero_past_held)
        check.zero_past_held = std::memchr(bytes + n, 0, count - n) != nullptr;
}

void chunk_check_end(ChunkCheck& check, ImageFacts& facts)
{
    if (check.route == ContentsRoute::text) {
        text_check_end(check.text);
    } else if (check.route == ContentsRoute::held && !same_type(check.chunk.type, "acTL") &&
               !same_type(check.chunk.type, "fcTL")) {
        check_chunk_contents(check.chunk, check.held, check.held_count, check.zero_past_held, facts,
                             *check.problems);
    }
    // Until the next begin, feeds are ignored.
    check.route = ContentsRoute::none;
}

void chunk_check_release(ChunkCheck& check)
{
    zlib_check_end(check.text.zlib);
}

namespace {

bool feed_check(void* context, const std::uint8_t* piece, std::size_t count)
{
    // Always true: the check never asks the feed to stop early.
    chunk_check_feed(*static_cast<ChunkCheck*>(context), piece, count);
    return true;
}

}  // namespace

namespace {

// Feeds a new chunk's data to `check`: at most its held bytes where only
// those matter, and for pCAL whether a zero byte comes past them. False
// when the data could not be read.
using FeedData = bool (*)(void* context, std::uint64_t offset, std::uint64_t count, ByteSink sink, void* sink_context);

bool judge(const std::uint8_t type[4], std::uint32_t length, FeedData feed, void* context, const NewChunkPlace& place,
           std::uint64_t most_inflated, ProblemList& problems)
{
    const KnownChunk* known = find_known_chunk(type);
    if (known == nullptr)
        return true;  // no rules of contents for a type the standard does not know
    WalkChunk chunk = {};
    // The chunk has no place in a listing, so it gets kNoChunk and offset 0.
    chunk.index = kNoChunk;
    chunk.length = length;
    std::memcpy(chunk.type, type, 4);
    ChunkCheck check{};
    // This is a copy: what chunk_check_end learns changes `facts` for the fcTL check below, but
    // never place.facts.
    ImageFacts facts = *place.facts;
    // With no route, the length check has said all there is to say.
    if (!chunk_check_begin(check, chunk, *known, facts, true, most_inflated, problems))
        return true;
    const bool held = check.route == ContentsRoute::held;
    // Held routes read at most kHeldBytes; a text chunk is read to its end.
    const std::uint64_t wanted = held && length > kHeldBytes ? kHeldBytes : length;
    bool read = feed(context, 0, wanted, feed_check, &check);
    if (read && wanted < length && same_type(type, "pCAL")) {
        // pCAL's unit name may end past the held bytes.
        struct ZeroSearch {
            static bool find(void* found, const std::uint8_t* piece, std::size_t count)
            {
                *static_cast<bool*>(found) = std::memchr(piece, 0, count) != nullptr;
                return !*static_cast<bool*>(found);
            }
        };
        bool found = false;
        // The search stops the feed once a zero turns up, and a feed that stopped that way still
        // counts as read.
        read = feed(context, wanted, length - wanted, ZeroSearch::find, &found) || found;
        check.zero_past_held = found;
    }
    // The check is released without being ended, so a failed read adds no end-of-data problems.
    if (!read) {
        chunk_check_release(check);
        return false;
    }
    chunk_check_end(check, facts);
    if (held && same_type(type, "acTL")) {
        AnimationControl control = {};
        read_animation_control(check.held, length, control);
        check_animation_control_fields(chunk, control, problems);
    } else if (held && same_type(type, "fcTL")) {
        FrameControl frame = {};
        read_frame_control(check.held, length, frame);
        check_frame_control_fields(chunk, frame, facts, !place.before_idat, problems);
    }
    chunk_check_release(check);
    return true;
}

bool feed_from_source(void* context, std::uint64_t offset, std::uint64_t count, ByteSink sink, void* sink_context)
{
    bool failed = false;
    read_source_range(*static_cast<const ChunkSource*>(context), offset, count, sink, sink_context, &failed);
    return !failed;
}

// A chunk's data given as two blocks, head then body, read as one range.
struct TwoPieces {
    const std::uint8_t* piece[2];
    std::size_t size[2];
};

bool feed_from_pieces(void* context, std::uint64_t offset, std::uint64_t count, ByteSink sink, void* sink_context)
{
    const auto& pieces = *static_cast<const TwoPieces*>(context);
    for (int i = 0; i < 2 && count > 0; ++i) {
        // Offsets count from the start of the head. With a head of 8 bytes and a body of 20,
        // offset 10 and count 5 skip the head and hand body bytes 2 to 6 to the sink.
        if (offset >= pieces.size[i]) {
            offset -= pieces.size[i];
            continue;
        }
        const std::uint64_t left = pieces.size[i] - offset;
        const auto n = static_cast<std::size_t>(count < left ? count : left);
        if (!sink(sink_context, pieces.piece[i] + offset, n))
            return true;  // the receiver has seen enough
        count -= n;
        offset = 0;
    }
    return true;
}

}  // namespace

bool judge_new_chunk(const std::uint8_t type[4], std::uint32_t length, const ChunkSource& data,
                     const NewChunkPlace& place, std::uint64_t most_inflated, ProblemList& problems)
{
    // The source is only read: the const_cast just carries it through FeedData's void pointer, and
    // feed_from_source casts it back to const.
    return judge(type, length, feed_from_source, const_cast<ChunkSource*>(&data), place, most_inflated, problems);
}

void judge_new_chunk_held(const std::uint8_t type[4], const std::uint8_t* head, std::size_t head_size,
                          const std::uint8_t* body, std::size_t body_size, const NewChunkPlace& place,
                          std::uint64_t most_inflated, ProblemList& problems)
{
    TwoPieces pieces = {{head, body}, {head_size, body_size}};
    // feed_from_pieces always returns true, so judge cannot return false here and its result is
    // dropped.
    judge(type, static_cast<std::uint32_t>(head_size + body_size), feed_from_pieces, &pieces, place, most_inflated,
          problems);
}
