/*
 * Drives the whole-file check as the caller's walk feeds it. check_begin resets the state and
 * check_start judges the signature. Each chunk then goes through check_chunk_start, any number of
 * check_chunk_data calls and check_chunk_end, and check_finish closes the walk. check_chunk_start
 * picks a DataRoute, and each piece of data then goes to the IDAT check, the animation's frame
 * data, the chunk's own field check, or nowhere when only its CRC counts. State that spans chunks
 * lives in the Validator, so chunks must come in file order: the IHDR/PLTE/sPLT facts, the order
 * state, the IDAT run, the last IDAT and the running text count.
 */
#include "png/check/validator.h"

#include "png/chunk_format.h"
#include "png/chunk_rules.h"

#include <cstring>

namespace {

// The colour type of the first IHDR taken, or -1 before any, for the order rules that depend on
// it.
int colour_type(const Validator& v)
{
    return v.facts.have_header ? v.facts.header.colour_type : -1;
}

// The IDAT run is over: its stream must have ended.
void end_image_data(Validator& v)
{
    // Guarded by image.active, so it may run at every non-IDAT chunk and again in check_finish;
    // the stream's end is judged against the last IDAT.
    if (v.image.active)
        image_data_finish(v.image, v.last_idat);
}

// The three checks that may hold memory; run by both check_finish and check_abandon.
void release(Validator& v)
{
    image_data_release(v.image);
    animation_release(v.animation);
    chunk_check_release(v.contents);
}

// Where the data of a known chunk goes, after its length rules.
DataRoute route_of(Validator& v, const WalkChunk& chunk, const KnownChunk& known)
{
    // Only the first IDAT starts the image stream: it tells the animation the image data began
    // and, given a header, sizes the IDAT check by IHDR's width and height and the palette. Later
    // IDATs feed the same stream.
    if (same_type(chunk.type, "IDAT")) {
        const bool first = !v.image_started;
        if (first) {
            animation_image_data(v.animation);
            v.image_started = true;
            if (v.facts.have_header)
                image_data_begin(v.image, v.facts.header, v.facts.header.width, v.facts.header.height,
                                 v.facts.palette_entries, v.problems);
        }
        return DataRoute::image;
    }
    // Each fdAT opens its frame data in the animation check.
    if (same_type(chunk.type, "fdAT")) {
        animation_frame_data_start(v.animation, chunk, v.facts, v.problems);
        return DataRoute::frame;
    }
    // A second IHDR or PLTE says nothing about the image: the first one does.
    const bool again = (same_type(chunk.type, "IHDR") && v.header_taken) ||
                       (same_type(chunk.type, "PLTE") && v.facts.plte_seen);
    // header_taken is set after `again` is computed, so the first IHDR gets its fields judged and
    // any later one only its length rules; a repeated PLTE is known from facts.plte_seen instead.
    if (same_type(chunk.type, "IHDR"))
        v.header_taken = true;
    // Length rules always apply; `!again` allows the fields. A false result means nothing wants
    // the data, so only its CRC is computed.
    const bool wanted = chunk_check_begin(v.contents, chunk, known, v.facts, !again,
                                          v.settings.most_inflated_text, v.problems);
    return wanted ? DataRoute::contents : DataRoute::crc_only;
}

// The chunk's data ended: its fields judged, acTL and fcTL by the animation's rules.
void end_contents(Validator& v)
{
    const WalkChunk& chunk = v.chunk;
    // Read before chunk_check_end runs, so the acTL and fcTL test below sees the route the data
    // took.
    const bool held = v.contents.route == ContentsRoute::held;
    // Every text chunk's characters count toward the file's total, except a profile's.
    if (v.contents.route == ContentsRoute::text && !v.contents.text.profile)
        v.text_characters += v.contents.text.characters;
    chunk_check_end(v.contents, v.facts);
    // acTL and fcTL reach the animation rules only when their bytes were held; fcTL is also told
    // whether IDAT came before it.
    if (held && same_type(chunk.type, "acTL"))
        animation_control(v.animation, chunk, v.contents.held, v.problems);
    else if (held && same_type(chunk.type, "fcTL"))
        animation_frame_control(v.animation, chunk, v.contents.held, v.facts, v.order.idat_seen, v.problems);
}

// The chunk the walk could not take: its length passes 2^31 - 1 or runs past
// the end of the file, or the file ends inside its header.
void report_stop(Validator& v, std::uint64_t size, std::uint64_t stop, const std::uint8_t* at_stop,
                 std::size_t count)
{
    // Fewer than 8 bytes, read or left, cannot hold a chunk header: e.g. size 100 and stop 95
    // leave 5, so the file is reported truncated at stop.
    const std::uint64_t remaining = size - stop;
    if (count < kDataOffset || remaining < kDataOffset) {
        add_problem_at(v.problems, ProblemCode::file_truncated, stop, {remaining});
        return;
    }
    // Otherwise the 8 bytes name the chunk; its index is the number of chunks so far, which
    // numbers the next one.
    WalkChunk chunk = {};
    chunk.index = v.order.chunks;
    chunk.offset = stop;
    chunk.length = load_be32(at_stop);
    std::memcpy(chunk.type, at_stop + kTypeOffset, kTypeSize);
    // A length over 2^31 - 1 breaks the rule outright; otherwise the data ran out. For example,
    // length 1000 with 108 bytes remaining reports 100 data bytes present.
    if (chunk.length > kMaxChunkLength)
        add_problem(v.problems, ProblemCode::chunk_length_invalid, &chunk, {chunk.length});
    else
        add_problem(v.problems, ProblemCode::chunk_truncated, &chunk, {chunk.length, remaining - kDataOffset});
}

}  // namespace

// Must come before check_start; the image-data and contents checks are reset by releasing them.
void check_begin(Validator& v, const CheckSettings& settings)
{
    v.settings = settings;
    v.problems = ProblemList{};
    v.iend_seen = false;
    v.iend_end = 0;
    v.header_taken = false;
    v.facts = ImageFacts{};
    begin_order(v.order);
    animation_begin(v.animation);
    image_data_release(v.image);
    v.image_started = false;
    v.last_idat = WalkChunk{};
    v.text_characters = 0;
    chunk_check_release(v.contents);
    v.chunk = WalkChunk{};
    v.route = DataRoute::crc_only;
    v.first_problem = 0;
}

bool check_start(Validator& v, const std::uint8_t* first, std::size_t count, std::uint64_t file_size)
{
    return check_signature(first, count, file_size, v.problems);
}

// The route defaults to crc_only, so an unknown chunk's data is only run through the CRC.
bool check_chunk_start(Validator& v, const WalkChunk& chunk)
{
    v.chunk = chunk;
    v.route = DataRoute::crc_only;
    // Any chunk but IDAT ends an IDAT run here.
    if (!same_type(chunk.type, "IDAT"))
        end_image_data(v);
    // Marks where this chunk's problems begin, so that check_chunk_end can put a CRC mismatch
    // ahead of them.
    v.first_problem = v.problems.shown.size();
    const KnownChunk* known = check_chunk_type(chunk, v.problems);
    // The order rules see unknown chunks too (known is null).
    check_chunk_order(v.order, chunk, known, colour_type(v), v.problems);
    if (known != nullptr)
        v.route = route_of(v, chunk, *known);
    // iend_end is offset plus 12 bytes of framing plus the length: e.g. offset 1000 and length 0
    // give 1012. False tells the walk to stop.
    if (same_type(chunk.type, "IEND")) {
        v.iend_seen = true;
        v.iend_end = chunk.offset + kChunkOverhead + chunk.length;
        return false;
    }
    return true;
}

void check_chunk_data(Validator& v, const std::uint8_t* piece, std::size_t count)
{
    switch (v.route) {
    case DataRoute::contents:
        chunk_check_feed(v.contents, piece, count);
        break;
    case DataRoute::image:
        image_data_feed(v.image, v.chunk, piece, count);
        break;
    case DataRoute::frame:
        animation_frame_data(v.animation, v.chunk, piece, count, v.problems);
        break;
    case DataRoute::crc_only:
        break;
    }
}

void check_chunk_end(Validator& v, std::uint32_t stored_crc, std::uint32_t computed_crc)
{
    // Fields are judged first, so that a mismatch can then be inserted at first_problem, ahead of
    // them.
    if (v.route == DataRoute::contents)
        end_contents(v);
    // A damaged chunk's other problems are likely its damage: the CRC
    // problem comes first among them, so that the first line names the cause.
    if (stored_crc != computed_crc) {
        insert_chunk_problem(v.problems, v.first_problem, ProblemCode::crc_mismatch, v.chunk,
                             {stored_crc, computed_crc});
        image_data_problem_put_first(v.image, v.chunk);
        image_data_problem_put_first(v.animation.frame_data, v.chunk);
    }
    // Updated after the chunk is judged, so that it names the run's final IDAT when the next chunk
    // ends the stream.
    if (same_type(v.chunk.type, "IDAT"))
        v.last_idat = v.chunk;
}

void check_finish(Validator& v, std::uint64_t size, std::uint64_t stop, const std::uint8_t* at_stop,
                  std::size_t count)
{
    // A file may end inside an IDAT run, so the stream is ended here too.
    end_image_data(v);
    bool truncated = false;
    if (v.iend_seen) {
        // Decoders stop at IEND; whatever follows is not part of the image.
        if (size > v.iend_end)
            add_problem_at(v.problems, ProblemCode::data_after_iend, v.iend_end, {size - v.iend_end});
    } else if (stop < size) {
        // Without IEND, a walk that stopped short of the file's end is reported. One that reached
        // the end exactly is not reported here.
        report_stop(v, size, stop, at_stop, count);
        truncated = true;
    }
    // A truncated file's animation is released without its end rules; truncated also goes to the
    // order check.
    if (truncated)
        animation_release(v.animation);
    else
        animation_end(v.animation, v.problems);
    check_order_end(v.order, colour_type(v), truncated, v.problems);
    // The text total is judged once, over the whole file.
    if (readers_refuse_text_total(v.text_characters))
        add_problem(v.problems, ProblemCode::texts_too_large_for_readers, nullptr, {v.text_characters});
    release(v);
    finish_problems(v.problems);
}

// Releases and closes the list; no end rules are judged.
void check_abandon(Validator& v)
{
    release(v);
    finish_problems(v.problems);
}

bool check_valid(const Validator& v, bool strict)
{
    return problems_allow_valid(v.problems, strict);
}
