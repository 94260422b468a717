/*
 * Walks one PNG chunk by chunk and, for each known chunk, sets the validator's problems about its
 * contents against three other answers: the judge of a new chunk, the text reader, and an insert
 * plan that puts the chunk back where it stood. The validator runs twice before the walk, once
 * keeping errors only and once keeping warnings too, which gives code lists keyed by chunk number.
 * During the walk an ImageFacts value is rebuilt as the validator would hold it on reaching each
 * chunk. Each chunk's comparisons use the facts from the chunks before it, because the facts are
 * updated only after those comparisons.
 */
#include "rule_agreement.h"

#include "png/check/check_walk.h"
#include "png/check/chunk_check.h"
#include "png/chunk_format.h"
#include "png/chunk_rules.h"
#include "png/edit/insert_plan.h"
#include "png/text_chunk.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The codes of problems a chunk's own contents can have: what the judge of a
// new chunk answers. Order, framing, the image data and the animation's
// counts and numbers belong to the file around it.
bool is_contents_code(ProblemCode code)
{
    // Codes not listed fall to default and are dropped from the validator's lists only; the
    // judge's answers are not filtered, so a code the judge reports that is missing here shows up
    // as a disagreement.
    switch (code) {
    case ProblemCode::length_invalid:
    case ProblemCode::width_invalid:
    case ProblemCode::height_invalid:
    case ProblemCode::bit_depth_invalid:
    case ProblemCode::colour_type_invalid:
    case ProblemCode::compression_method_invalid:
    case ProblemCode::filter_method_invalid:
    case ProblemCode::interlace_method_invalid:
    case ProblemCode::palette_length_invalid:
    case ProblemCode::palette_too_large:
    case ProblemCode::value_too_large:
    case ProblemCode::sample_value_invalid:
    case ProblemCode::background_index_invalid:
    case ProblemCode::significant_bits_invalid:
    case ProblemCode::rendering_intent_invalid:
    case ProblemCode::gamma_zero:
    case ProblemCode::pixel_unit_invalid:
    case ProblemCode::time_invalid:
    case ProblemCode::cicp_matrix_invalid:
    case ProblemCode::cicp_range_invalid:
    case ProblemCode::exif_signature_invalid:
    case ProblemCode::offset_unit_invalid:
    case ProblemCode::scale_invalid:
    case ProblemCode::stereo_mode_invalid:
    case ProblemCode::calibration_invalid:
    case ProblemCode::suggested_palette_depth_invalid:
    case ProblemCode::suggested_palette_length_invalid:
    case ProblemCode::suggested_palette_name_repeated:
    case ProblemCode::compressed_text_too_large_for_readers:
    case ProblemCode::keyword_length_invalid:
    case ProblemCode::keyword_character_invalid:
    case ProblemCode::keyword_spaces_invalid:
    case ProblemCode::text_fields_incomplete:
    case ProblemCode::text_contains_nul:
    case ProblemCode::text_flag_invalid:
    case ProblemCode::language_tag_invalid:
    case ProblemCode::translated_keyword_invalid:
    case ProblemCode::text_not_utf8:
    case ProblemCode::compressed_data_invalid:
    case ProblemCode::compressed_data_checksum:
    case ProblemCode::compressed_data_truncated:
    case ProblemCode::compressed_data_too_large:
    case ProblemCode::compressed_data_trailing:
    case ProblemCode::icc_profile_size_mismatch:
    case ProblemCode::zlib_method_invalid:
    case ProblemCode::zlib_window_invalid:
    case ProblemCode::zlib_header_check_invalid:
    case ProblemCode::zlib_dictionary:
    case ProblemCode::chunk_needs_plte:
    case ProblemCode::chunk_not_allowed_for_colour_type:
    case ProblemCode::frame_count_invalid:
    case ProblemCode::frame_size_invalid:
    case ProblemCode::frame_outside_canvas:
    case ProblemCode::first_frame_not_canvas:
    case ProblemCode::dispose_op_invalid:
    case ProblemCode::blend_op_invalid:
        return true;
    default:
        return false;
    }
}

using Codes = std::vector<std::string>;

// Takes its list by value, so the caller's list is left as it was. Sorting makes the comparison
// blind to report order but keeps duplicates, so a code reported twice on one side must be
// reported twice on the other.
Codes sorted(Codes codes)
{
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::string joined(const Codes& codes)
{
    std::string text;
    // For {"gamma_zero", "length_invalid"} this builds "gamma_zero length_invalid" and returns
    // "{gamma_zero length_invalid}"; an empty list gives "{}".
    for (const std::string& code : codes)
        text += (text.empty() ? "" : " ") + code;
    return "{" + text + "}";
}

// The validator's problems about each chunk's contents, by chunk number;
// errors only unless `warnings`.
std::map<std::uint64_t, Codes> validator_codes(const Bytes& file, std::uint64_t cap, bool warnings)
{
    Validator validator{};
    // The same cap that the judge, the text decoder and insert receive, so all four measure
    // against one limit.
    check_begin(validator, CheckSettings{cap});
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    check_datastream(validator, block_source(data, file.size()), 1 << 20);
    std::map<std::uint64_t, Codes> codes;
    // Only shown problems tied to a chunk are kept, keyed by that chunk's number. A chunk with
    // nothing kept gets no entry, which callers read as an empty list.
    for (const Problem& p : validator.problems.shown)
        if (p.at_chunk && is_contents_code(p.code) && (warnings || p.severity == Severity::error))
            codes[p.chunk].push_back(problem_code_name(p.code));
    return codes;
}

// Whether the text subcommand's reader finds the text chunk at `data`
// undecodable, as it reads it: the fields from its first MiB, then the text.
bool text_undecodable(const std::uint8_t type[4], const std::uint8_t* data, std::uint32_t length, std::uint64_t cap)
{
    // A length of 3,000,000 gives 1,048,576 bytes for the header parse, while the full length is
    // still passed on next to it.
    const std::size_t available = length < (1u << 20) ? length : (1u << 20);
    TextHeader header;
    const TextHeaderStatus status = parse_text_header(text_chunk_type(type), data, available, length, header);
    // A header that does not parse and a keyword with any problem both count as undecodable.
    if (status != TextHeaderStatus::ok || header.keyword_problem != KeywordProblem::none)
        return true;
    TextDecoder decoder;
    if (!begin_text_decode(decoder, header, cap, nullptr, nullptr))
        return true;
    // The whole text after the header goes in one feed. Any status but `more` counts as
    // undecodable, and the decoder is released here because finish is never reached on this path.
    const TextStatus fed = feed_text_decode(decoder, data + header.text_offset, length - header.text_offset);
    if (fed != TextStatus::more) {
        release_text_decode(decoder);
        return true;
    }
    return finish_text_decode(decoder) != TextStatus::done;
}

}  // namespace

std::vector<std::string> rule_disagreements(const Bytes& file, std::uint64_t cap)
{
    std::vector<std::string> found;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    const ChunkSource source = block_source(bytes, file.size());
    ChunkWalk walk;
    // Anything that does not start as a PNG gives an empty list, the same answer as full
    // agreement.
    if (start_walk(walk, source) != WalkStart::png)
        return found;
    const std::map<std::uint64_t, Codes> errors = validator_codes(file, cap, false);
    const std::map<std::uint64_t, Codes> all = validator_codes(file, cap, true);
    // What the validator knows of the image when it reaches each chunk.
    ImageFacts facts{};
    bool ihdr_seen = false;
    bool idat_seen = false;
    // Collects the problems from the fact-gathering calls below; nothing reads it.
    ProblemList ignored;
    WalkChunk chunk;
    while (next_walk_chunk(walk, chunk)) {
        const std::uint8_t* data = bytes + chunk.offset + kDataOffset;
        const std::string where = "chunk " + std::to_string(chunk.index) + " " +
                                  std::string(reinterpret_cast<const char*>(chunk.type), 4) + ": ";
        const KnownChunk* known = find_known_chunk(chunk.type);
        // A second IHDR, or a PLTE once one has been seen, is kept out of the judge and insert
        // comparisons below.
        const bool again = (same_type(chunk.type, "IHDR") && ihdr_seen) || (same_type(chunk.type, "PLTE") && facts.plte_seen);
        const bool image_data = same_type(chunk.type, "IDAT") || same_type(chunk.type, "fdAT");
        const auto in_file = all.find(chunk.index);
        // The judge's answer is compared with errors and warnings together, so this list comes
        // from the pass that keeps warnings.
        const Codes said = in_file != all.end() ? sorted(in_file->second) : Codes{};
        if (known != nullptr && !again && !image_data) {
            ProblemList judged;
            judge_new_chunk(chunk.type, chunk.length, block_source(data, chunk.length),
                            NewChunkPlace{&facts, !idat_seen}, cap, judged);
            Codes codes;
            for (const Problem& p : judged.shown)
                codes.push_back(problem_code_name(p.code));
            if (sorted(codes) != said)
                found.push_back(where + "check says " + joined(said) + ", the judge of new chunks " + joined(sorted(codes)));
        }
        const auto in_errors = errors.find(chunk.index);
        const bool check_error = in_errors != errors.end();
        // Only errors decide this comparison: a chunk with warnings alone must decode.
        if (text_chunk_type(chunk.type) != TextChunkType::none &&
            text_undecodable(chunk.type, data, chunk.length, cap) != check_error)
            found.push_back(where + (check_error ? "check finds an error, text decodes it"
                                                 : "check finds no error, text cannot decode it"));
        // Put back where it stood, by insert: refused exactly for check's errors in it.
        if (known != nullptr && !known->critical && !known->animation && !again && chunk.index > 0) {
            // Cuts the whole chunk, its kChunkOverhead bytes of framing plus its data, so the
            // chunk that followed takes its number.
            const Bytes without = file.substr(0, chunk.offset) + file.substr(chunk.offset + kChunkOverhead + chunk.length);
            InsertRequest request;
            std::memcpy(request.type, chunk.type, 4);
            request.where = Where::before_chunk;
            // Before the chunk that now holds this number, which puts the chunk back exactly where
            // it stood.
            request.number = chunk.index;
            request.most_inflated = cap;
            EditPlan plan;
            const auto* rest = reinterpret_cast<const std::uint8_t*>(without.data());
            // Without it, a damaged file may walk otherwise: its place may be gone.
            const bool placed = plan_insert(block_source(rest, without.size()), block_source(data, chunk.length),
                                            request, plan) == PlanResult::planned &&
                                std::all_of(plan.refusals.begin(), plan.refusals.end(),
                                            [](const Refusal& r) { return r.force_lifts; });
            if (placed) {
                Codes refused;
                for (const Refusal& r : plan.refusals)
                    if (r.code == RefusalCode::invalid_result && r.chunk == kNoChunk)
                        refused.push_back(problem_code_name(r.problem));
                // Insert is held to errors only, since warnings alone do not make it refuse.
                const Codes wanted = check_error ? sorted(in_errors->second) : Codes{};
                if (sorted(refused) != wanted)
                    found.push_back(where + "check's errors " + joined(wanted) + ", insert refuses for " +
                                    joined(sorted(refused)));
            }
        }
        // The validator's facts, as it learns them.
        if (same_type(chunk.type, "IHDR") && !ihdr_seen && chunk.length == kImageHeaderLength)
            check_chunk_contents(chunk, data, chunk.length, false, facts, ignored);
        else if (same_type(chunk.type, "PLTE") && !facts.plte_seen)
            check_chunk_contents(chunk, data, 0, false, facts, ignored);
        else if (same_type(chunk.type, "sPLT"))
            check_chunk_contents(chunk, data, chunk.length < kHeldBytes ? chunk.length : kHeldBytes, false, facts, ignored);
        ihdr_seen = ihdr_seen || same_type(chunk.type, "IHDR");
        idat_seen = idat_seen || same_type(chunk.type, "IDAT");
        // The walk ends at the first IEND, so nothing after it is compared.
        if (same_type(chunk.type, "IEND"))
            break;
    }
    return found;
}
