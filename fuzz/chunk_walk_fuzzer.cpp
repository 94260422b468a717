// Takes any bytes as an image and does with them what the programs do: the
// signature check, the listing walk, the walk to the insertion point with the
// split into the three written pieces, and the walk to every listed chunk.
// The same walk also runs over the bytes handed out as a file reader hands
// them out, from a small buffer refilled at any offset with pieces of sizes
// taken from the input, and must list the same chunks and stop at the same
// place; then pngchunk-cli's check, fed whole and in pseudo-random pieces,
// and fed whole again with every stream inflated in pieces (where the build
// inflates whole streams at once, inflate.h), which must find the same; the
// bytes as a zlib stream, inflated both ways: where the whole-stream inflater
// answers, zlib must agree to the byte; then each text chunk through the
// text-chunk reader and decoder, whole and in pieces, strip's plan, whose
// steps must make exactly its output, and repair's, whose steps must make the
// bytes its verdict was given on. Checks the invariants on the way; any
// breach aborts.
#include "console/chunk_listing.h"
#include "png/check/check_walk.h"
#include "png/chunk_cursor.h"
#include "png/chunk_meaning.h"
#include "png/chunk_walk.h"
#include "png/cursor_searches.h"
#include "png/edit/plan_output.h"
#include "png/edit/repair_plan.h"
#include "png/edit/strip_plan.h"
#include "png/inflate.h"
#include "png/text_chunk.h"
#include "png/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::uint32_t offset_of(const ChunkCursor& c)
{
    require(c.pos >= c.base && c.pos <= c.base + c.size, "pos stays inside the image");
    return static_cast<std::uint32_t>(c.pos - c.base);
}

struct Listed {
    std::uint32_t offset;
    std::uint32_t length;
};

// A source like pngchunk-cli's reader: a buffer of `capacity` bytes, filled
// from the requested offset when the request is not in it. The capacities
// come from the input's own bytes, so the fuzzer explores the refill points.
struct PieceReader {
    const std::uint8_t* file;
    std::uint64_t size;
    std::uint8_t buffer[64];
    std::size_t capacity;  // 8 to 64
    std::uint64_t start;
    std::size_t filled;
    unsigned refills;
};

const std::uint8_t* piece_bytes_at(const ChunkSource& source, std::uint64_t offset, std::size_t count)
{
    auto* r = static_cast<PieceReader*>(source.reader);
    require(offset <= r->size && count <= r->size - offset, "the walk asks only inside the file");
    const bool inside = offset >= r->start && offset - r->start <= r->filled &&
                        r->filled - (offset - r->start) >= count;
    if (!inside) {
        // The next capacity comes from the file itself: any split is tried.
        r->capacity = 8 + (r->size > 0 ? r->file[(r->refills * 131u) % r->size] % 57u : 0u);
        ++r->refills;
        r->start = offset;
        const std::uint64_t left = r->size - offset;
        r->filled = static_cast<std::size_t>(left < r->capacity ? left : r->capacity);
        std::memcpy(r->buffer, r->file + offset, r->filled);
        if (r->filled < count)
            return nullptr;
    }
    return r->buffer + (offset - r->start);
}

// The one walk through the piece reader agrees with the listing walk.
void walk_in_pieces(const std::uint8_t* file, std::uint32_t size, bool png,
                    const std::vector<Listed>& listed, std::uint32_t stop)
{
    PieceReader reader = {file, size, {}, 8, 0, 0, 0};
    const ChunkSource source = {piece_bytes_at, nullptr, &reader, size, 8};
    ChunkWalk walk;
    require((start_walk(walk, source) == WalkStart::png) == png, "both readers agree on the signature");
    if (!png)
        return;
    WalkChunk chunk;
    std::size_t k = 0;
    while (next_walk_chunk(walk, chunk)) {
        require(k < listed.size() && chunk.index == k && chunk.offset == listed[k].offset &&
                    chunk.length == listed[k].length &&
                    std::memcmp(chunk.type, file + listed[k].offset + kTypeOffset, kTypeSize) == 0,
                "both readers list the same chunks");
        ++k;
    }
    require(!walk.failed && k == listed.size() && walk.next == stop, "both readers stop at the same place");
    std::uint64_t point = 0;
    require(find_insertion_point(source, point) == FindResult::found, "the insertion point is found");
    ChunkCursor cursor = {file, file, size};
    walk_to_insertion_point(cursor);
    require(point == static_cast<std::uint64_t>(cursor.pos - cursor.base),
            "both readers insert at the same place");
}

// Piece sizes from 1 to 64 bytes, now and then a larger one, drawn from a
// generator seeded with the input: the same input is split the same way.
struct Splitter {
    std::uint64_t state;
};

std::size_t next_piece(void* context)
{
    auto& s = static_cast<Splitter*>(context)->state;
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s % 16 == 0 ? static_cast<std::size_t>(s % 100000) + 1 : static_cast<std::size_t>(s % 64) + 1;
}

bool same_problems(const ProblemList& a, const ProblemList& b)
{
    if (a.shown.size() != b.shown.size() || a.errors != b.errors || a.warnings != b.warnings)
        return false;
    for (std::size_t i = 0; i < a.shown.size(); ++i) {
        const Problem& p = a.shown[i];
        const Problem& q = b.shown[i];
        if (p.code != q.code || p.severity != q.severity || p.at_chunk != q.at_chunk || p.chunk != q.chunk ||
            p.offset != q.offset || std::memcmp(p.values, q.values, sizeof p.values) != 0)
            return false;
    }
    return true;
}

// The bytes as a stream gives them: only forward, through a window that
// slides on, their end known only when it is reached.
struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t window;
    std::uint64_t start;              // of the window; nothing before it can be had again
    std::vector<std::uint8_t> held;   // the window's bytes: a pointer into it is stale once it moves
};

const std::uint8_t* memory_bytes_from(void* context, std::uint64_t offset, std::size_t count, std::size_t& got)
{
    auto& stream = *static_cast<MemoryStream*>(context);
    require(count <= stream.window && offset >= stream.start, "a stream is read forward, a window at a time");
    if (stream.held.empty() || offset + count > stream.start + stream.window) {
        stream.start = offset;
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(offset), stream.size);
        stream.held.assign(stream.window, 0);
        std::copy(stream.data + from, stream.data + std::min(stream.size, from + stream.window), stream.held.begin());
    }
    got = offset >= stream.size ? 0 : std::min<std::size_t>(count, stream.size - static_cast<std::size_t>(offset));
    return stream.held.data() + (offset - stream.start);
}

// The validator over the bytes, fed whole, in pieces and as a stream whose
// window holds every chunk: neither must change what it finds, and what it
// finds must lie in the file.
void check_every_way(const std::uint8_t* data, std::size_t size)
{
    const CheckSettings settings = {std::uint64_t{1} << 20};
    const ChunkSource source = block_source(data, size);
    Validator whole{};
    check_begin(whole, settings);
    require(check_datastream(whole, source, size + 1), "a block source never fails");
    Splitter splitter = {0x9E3779B97F4A7C15ull ^ size};
    for (std::size_t i = 0; i < size && i < 64; ++i)
        splitter.state = (splitter.state ^ data[i]) * 0x100000001B3ull;
    splitter.state |= 1;
    Validator pieces{};
    check_begin(pieces, settings);
    require(check_datastream(pieces, source, size + 1, next_piece, &splitter), "a block source never fails");
    require(same_problems(whole.problems, pieces.problems), "every split finds the same problems");
    if (inflate_whole_enabled()) {
        set_inflate_whole_enabled(false);
        Validator zlib_only{};
        check_begin(zlib_only, settings);
        require(check_datastream(zlib_only, source, size + 1), "a block source never fails");
        set_inflate_whole_enabled(true);
        require(same_problems(whole.problems, zlib_only.problems), "either inflater finds the same problems");
    }
    Validator streamed{};
    check_begin(streamed, settings);
    MemoryStream stream = {data, size, size + 64, 0, {}};
    require(check_stream(streamed, StreamedSource{memory_bytes_from, &stream, stream.window}, 4096),
            "a memory stream never fails");
    require(same_problems(whole.problems, streamed.problems), "a stream finds what the file has");
    // Through a small window, which moves on under the chunks: the same,
    // unless the file ends inside a chunk, which a stream may learn late.
    ChunkWalk walk;
    bool cut_short = false;
    if (start_walk(walk, source) == WalkStart::png) {
        WalkChunk chunk;
        while (next_walk_chunk(walk, chunk)) {
        }
        cut_short = size - walk.next >= kChunkOverhead;  // a chunk that does not fit
    }
    Validator windowed{};
    check_begin(windowed, settings);
    MemoryStream small = {data, size, 64, 0, {}};
    require(check_stream(windowed, StreamedSource{memory_bytes_from, &small, small.window}, 4096),
            "a memory stream never fails");
    require(cut_short || same_problems(whole.problems, windowed.problems),
            "a stream through a small window finds what the file has");
    require(whole.problems.shown.size() <= kMostShown + 1, "the list of problems stays capped");
    for (const Problem& p : whole.problems.shown)
        require(!p.has_offset || p.offset <= size, "a problem's place lies in the file");
}

bool append_output(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), piece, piece + count);
    return true;
}

// The bytes as a zlib stream: the whole-stream inflater passes only what zlib
// passes, with the same bytes and the same end.
void inflate_both_ways(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kRoom = 1 << 20;
    static std::vector<std::uint8_t> whole(kRoom);  // once: a mebibyte to clear per input would be most of the run
    std::size_t whole_consumed = 0;
    std::size_t produced = 0;
    if (inflate_whole(data, size, whole.data(), kRoom, whole_consumed, produced) != InflateStatus::done)
        return;
    std::vector<std::uint8_t> streamed;
    Inflater inflater;
    require(inflate_begin(inflater, kRoom, append_output, &streamed), "the inflater starts");
    std::size_t consumed = 0;
    const InflateStatus status = inflate_feed(inflater, data, size, consumed);
    inflate_end(inflater);
    require(status == InflateStatus::done, "zlib finds valid what the whole-stream inflater does");
    require(consumed == whole_consumed, "both inflaters end the stream at the same byte");
    require(streamed.size() == produced && std::equal(streamed.begin(), streamed.end(), whole.begin()),
            "both inflaters give the same bytes");
}

struct Decoded {
    TextStatus status;
    std::vector<std::uint8_t> text;
};

bool keep_text(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& text = static_cast<Decoded*>(context)->text;
    text.insert(text.end(), piece, piece + count);
    return true;
}

// Decodes the text after `header` from `data`, in pieces `splitter` sizes (whole without one).
Decoded decode(const TextHeader& header, const std::uint8_t* data, std::uint32_t length, Splitter* splitter)
{
    Decoded decoded = {TextStatus::more, {}};
    TextDecoder decoder;
    require(begin_text_decode(decoder, header, 1 << 16, keep_text, &decoded), "a decoder starts");
    std::uint32_t at = header.text_offset;
    while (at < length && decoded.status == TextStatus::more) {
        std::size_t piece = splitter != nullptr ? next_piece(splitter) : length - at;
        if (piece > length - at)
            piece = length - at;
        decoded.status = feed_text_decode(decoder, data + at, piece);
        at += static_cast<std::uint32_t>(piece);
    }
    if (decoded.status == TextStatus::more)
        decoded.status = finish_text_decode(decoder);
    else
        release_text_decode(decoder);
    return decoded;
}

// A text chunk's fields read whole and byte by byte say the same, and its
// text decodes to the same bytes, or fails the same way, however it is split.
void read_text_chunk(const std::uint8_t type[4], const std::uint8_t* data, std::uint32_t length)
{
    const TextChunkType kind = text_chunk_type(type);
    if (kind == TextChunkType::none)
        return;
    TextHeader header;
    const TextHeaderStatus status = parse_text_header(kind, data, length, length, header);
    require(status != TextHeaderStatus::incomplete, "a whole data field is never incomplete");
    TextFields fields;
    begin_text_fields(fields, kind, true);
    for (std::uint32_t i = 0; i < length && fields.part != TextPart::text && fields.part != TextPart::unreadable; ++i)
        take_text_fields(fields, data + i, 1);
    require((fields.part == TextPart::text) == (status == TextHeaderStatus::ok ||
                                                status == TextHeaderStatus::bad_translated_keyword),
            "the fields end at the same place read whole or byte by byte");
    if (status != TextHeaderStatus::ok)
        return;
    require(header.text_offset == fields.taken && header.text_offset <= length, "the text starts inside the chunk");
    Splitter splitter = {0x2545F4914F6CDD1Dull ^ length};
    const Decoded whole = decode(header, data, length, nullptr);
    const Decoded pieces = decode(header, data, length, &splitter);
    require(whole.status == pieces.status, "every split decodes the same way");
    require(whole.status != TextStatus::done || whole.text == pieces.text, "every split gives the same text");
}

// strip's plan: its steps copy the kept runs and end where the output ends.
void strip_steps(const std::uint8_t* data, std::size_t size)
{
    const ChunkSource source = block_source(data, size);
    EditPlan plan;
    if (plan_strip(source, StripPolicy{}, plan) != PlanResult::planned)
        return;
    EditSteps steps;
    begin_edit_steps(steps, plan, source);
    EditStep step;
    std::uint64_t written = 0;
    std::uint64_t copied_to = 0;
    while (next_edit_step(steps, step)) {
        require(step.kind == EditStepKind::copy, "strip adds no chunk");
        require(step.offset >= copied_to && step.length <= size - step.offset, "copies go forward inside the file");
        copied_to = step.offset + step.length;
        written += step.length;
    }
    require(!steps.failed, "a block source never fails");
    require(written + plan.removed_bytes == size, "the output is the file without what strip removes");
}

// The output of an edit plan for a file in memory, step by step.
std::vector<std::uint8_t> steps_output(const EditPlan& plan, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    EditSteps steps;
    begin_edit_steps(steps, plan, block_source(data, size));
    EditStep step;
    while (next_edit_step(steps, step)) {
        if (step.kind == EditStepKind::copy) {
            require(step.offset <= size && step.length <= size - step.offset, "copies stay inside the file");
            out.insert(out.end(), data + step.offset, data + step.offset + step.length);
        } else if (step.kind == EditStepKind::crc) {
            out.insert(out.end(), step.crc, step.crc + 4);
        } else {
            const PlannedChunk& chunk = *step.chunk;
            out.insert(out.end(), chunk.header, chunk.header + 8);
            out.insert(out.end(), chunk.head.begin(), chunk.head.end());
            if (chunk.body_size > 0)
                out.insert(out.end(), chunk.body, chunk.body + chunk.body_size);
            out.insert(out.end(), chunk.crc, chunk.crc + 4);
        }
    }
    require(!steps.failed, "a block source never fails");
    return out;
}

bool valid_by_check(const std::uint8_t* data, std::size_t size)
{
    auto validator = std::make_unique<Validator>();
    check_begin(*validator, CheckSettings{std::uint64_t{1} << 20});
    require(check_datastream(*validator, block_source(data, size), SIZE_MAX), "a block source never fails");
    return check_valid(*validator, false);
}

// repair's plan: the planned output read as a source is byte for byte what
// its steps write, the verdict on it is check's on those bytes, and a valid
// result has nothing left to mend.
void repair_steps(const std::uint8_t* data, std::size_t size)
{
    const ChunkSource source = block_source(data, size);
    for (const bool drop_bad : {false, true}) {
        EditPlan plan;
        RepairReport report;
        RepairOptions options;
        options.drop_bad = drop_bad;
        require(plan_repair(source, options, plan, report) == PlanResult::planned, "any bytes can be planned");
        require(judge_repair(source, plan, CheckSettings{std::uint64_t{1} << 20}, report), "a block source never fails");
        if (!plan.changes) {
            require(report.valid == valid_by_check(data, size), "an unchanged file is judged as check judges it");
            continue;
        }
        const std::vector<std::uint8_t> out = steps_output(plan, data, size);
        PlanOutput laid;
        require(lay_out_plan_output(laid, plan, source), "a repair's output can be laid out");
        const ChunkSource view = plan_output_source(laid);
        require(view.size == out.size(), "the laid-out output is as long as the written one");
        // In uneven pieces, across the places where the pieces of the output meet.
        for (std::uint64_t at = 0, piece = 1; at < out.size(); at += piece, piece = piece % 29 + 3) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, out.size() - at));
            const std::uint8_t* bytes = view.bytes_at(view, at, count);
            require(bytes != nullptr && std::memcmp(bytes, out.data() + at, count) == 0,
                    "the laid-out output reads as the written one");
        }
        require(report.valid == valid_by_check(out.data(), out.size()), "repair's verdict is check's");
        if (report.valid) {
            EditPlan again;
            RepairReport second;
            require(plan_repair(block_source(out.data(), out.size()), options, again, second) == PlanResult::planned &&
                        !again.changes,
                    "a valid result has nothing left to mend");
        }
    }
}

}  // namespace

// What a chunk says, from an exact copy of the first bytes a caller hands
// over: a read past them is a heap overflow. A meaning always has words, and
// they are UTF-8.
void describe_chunk(const std::uint8_t type[4], const std::uint8_t* data, std::uint32_t length,
                    MeaningContext& context)
{
    const std::size_t held = length < kMeaningBytes ? length : kMeaningBytes;
    std::unique_ptr<std::uint8_t[]> head(new std::uint8_t[held == 0 ? 1 : held]);
    if (held > 0)
        std::memcpy(head.get(), data, held);
    const ChunkMeaning meaning = read_chunk_meaning(type, held > 0 ? head.get() : nullptr, held, length, context);
    const std::string text = meaning_text(meaning);
    require((meaning.kind == MeaningKind::none) == text.empty(), "a meaning has words, and only a meaning");
    require(is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            "a meaning's words are UTF-8");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    // An exact-size copy, so that a read past the end is a heap overflow.
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[size == 0 ? 1 : size]);
    if (size > 0)
        std::memcpy(image.get(), data, size);
    check_every_way(image.get(), size);
    inflate_both_ways(image.get(), size);
    const auto image_size = static_cast<std::uint32_t>(size);
    ChunkCursor cursor = {image.get(), image.get(), image_size};

    const bool png = has_png_signature(cursor);
    std::vector<Listed> listed;
    MeaningContext meaning_context;
    char line[kListingLineCapacity];
    while (next_chunk(cursor)) {
        const std::uint32_t at = offset_of(cursor);
        const std::uint32_t length = chunk_length(cursor);
        require(png, "no chunk without a signature");
        require(length <= image_size - at - kChunkOverhead, "a listed chunk lies inside the image");
        require(listed.empty() || at == listed.back().offset + listed.back().length + kChunkOverhead,
                "chunks follow one another without gaps");
        require(!listed.empty() || at == kSignatureSize, "the first chunk follows the signature");
        format_chunk_line(line, static_cast<std::int32_t>(listed.size()), cursor.pos + kTypeOffset,
                          length, "\r\n");
        read_text_chunk(cursor.pos + kTypeOffset, cursor.pos + kDataOffset, length);
        describe_chunk(cursor.pos + kTypeOffset, cursor.pos + kDataOffset, length, meaning_context);
        listed.push_back({at, length});
    }
    const std::uint32_t stop = offset_of(cursor);
    require(next_chunk(cursor) == false && offset_of(cursor) == stop, "a step after the end stays");
    walk_in_pieces(image.get(), image_size, png, listed, stop);
    strip_steps(image.get(), size);
    repair_steps(image.get(), size);
    if (!png) {
        require(stop == 0 && listed.empty(), "without a signature the walk does not start");
        return 0;
    }
    // Signature, listed chunks and the bytes where the walk stopped add up.
    std::uint64_t covered = kSignatureSize;
    for (const Listed& l : listed)
        covered += std::uint64_t{l.length} + kChunkOverhead;
    require(covered == stop, "the walk stops right after the last listed chunk");

    walk_to_insertion_point(cursor);
    const std::uint32_t point = offset_of(cursor);
    bool at_first_iend = false;
    for (const Listed& l : listed)
        if (std::memcmp(image.get() + l.offset + kTypeOffset, kIendType, kTypeSize) == 0) {
            at_first_iend = point == l.offset;
            break;
        }
    require(at_first_iend || point == stop, "insertion at the first IEND, or where the walk stopped");
    const std::uint64_t before = point;
    const std::uint64_t after = cursor.size - before;
    require(before + after == image_size && point <= image_size, "the written pieces make the image");

    for (std::size_t k = 0; k < listed.size(); ++k) {
        require(walk_to_chunk(cursor, static_cast<std::int32_t>(k)), "every listed chunk is reached");
        require(offset_of(cursor) == listed[k].offset, "chunk k is the k-th listed");
        require(chunk_length(cursor) == listed[k].length, "its data is the listed length");
    }
    require(!walk_to_chunk(cursor, static_cast<std::int32_t>(listed.size())), "one past the last");
    require(!walk_to_chunk(cursor, -1), "negative numbers name no chunk");
    return 0;
}
