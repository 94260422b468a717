/*
 * Keeps the problems found in a file. Each problem code has a name and a severity, kept in a table
 * that is indexed by the code's value. Every added problem counts toward the error and warning
 * totals, but only the first kMostShown are kept in `shown`; later ones only raise the left-out
 * counts. insert_chunk_problem puts a problem in front of a chunk's earlier ones, and add_problems
 * merges a held list. When every problem is in, finish_problems appends one summary entry for what
 * was left out. problems_allow_valid judges the file from the totals.
 */
#include "png/check/check_problems.h"

#include <algorithm>
#include <cstring>

namespace {

// One row per problem code: the name it is printed under and the severity every problem of that
// code gets.
struct ProblemInfo {
    ProblemCode code;
    const char* name;
    Severity severity;  // too_many_problems: decided when the list is closed
};

// Warnings are the problems decoders are told to tolerate, or that files in
// the wild commonly have without harm; everything else is an error.
const ProblemInfo kProblemInfo[] = {
    {ProblemCode::input_not_found, "input_not_found", Severity::error},
    {ProblemCode::input_permission_denied, "input_permission_denied", Severity::error},
    {ProblemCode::input_is_folder, "input_is_folder", Severity::error},
    {ProblemCode::input_locked, "input_locked", Severity::error},
    {ProblemCode::input_closed, "input_closed", Severity::error},
    {ProblemCode::input_spool_failed, "input_spool_failed", Severity::error},
    {ProblemCode::input_read_failed, "input_read_failed", Severity::error},
    {ProblemCode::out_of_memory, "out_of_memory", Severity::error},
    {ProblemCode::signature_invalid, "signature_invalid", Severity::error},
    {ProblemCode::signature_truncated, "signature_truncated", Severity::error},
    {ProblemCode::signature_crlf_to_lf, "signature_crlf_to_lf", Severity::error},
    {ProblemCode::signature_lf_to_crlf, "signature_lf_to_crlf", Severity::error},
    {ProblemCode::signature_high_bit_cleared, "signature_high_bit_cleared", Severity::error},
    {ProblemCode::chunk_length_invalid, "chunk_length_invalid", Severity::error},
    {ProblemCode::chunk_truncated, "chunk_truncated", Severity::error},
    {ProblemCode::file_truncated, "file_truncated", Severity::error},
    {ProblemCode::crc_mismatch, "crc_mismatch", Severity::error},
    {ProblemCode::chunk_type_invalid, "chunk_type_invalid", Severity::error},
    {ProblemCode::unknown_critical_chunk, "unknown_critical_chunk", Severity::error},
    {ProblemCode::private_chunk, "private_chunk", Severity::warning},
    {ProblemCode::unregistered_chunk, "unregistered_chunk", Severity::warning},
    {ProblemCode::reserved_bit_set, "reserved_bit_set", Severity::warning},
    {ProblemCode::ihdr_not_first, "ihdr_not_first", Severity::error},
    {ProblemCode::chunk_repeated, "chunk_repeated", Severity::error},
    {ProblemCode::chunk_after_plte, "chunk_after_plte", Severity::error},
    {ProblemCode::chunk_after_idat, "chunk_after_idat", Severity::error},
    {ProblemCode::chunk_before_plte, "chunk_before_plte", Severity::error},
    {ProblemCode::chunk_before_idat, "chunk_before_idat", Severity::error},
    {ProblemCode::idat_not_consecutive, "idat_not_consecutive", Severity::error},
    {ProblemCode::idat_missing, "idat_missing", Severity::error},
    {ProblemCode::iend_missing, "iend_missing", Severity::error},
    {ProblemCode::data_after_iend, "data_after_iend", Severity::warning},
    {ProblemCode::plte_missing, "plte_missing", Severity::error},
    {ProblemCode::plte_not_allowed, "plte_not_allowed", Severity::error},
    {ProblemCode::chunk_needs_plte, "chunk_needs_plte", Severity::error},
    {ProblemCode::chunk_not_allowed_for_colour_type, "chunk_not_allowed_for_colour_type", Severity::error},
    {ProblemCode::srgb_with_iccp, "srgb_with_iccp", Severity::warning},
    {ProblemCode::length_invalid, "length_invalid", Severity::error},
    {ProblemCode::width_invalid, "width_invalid", Severity::error},
    {ProblemCode::height_invalid, "height_invalid", Severity::error},
    {ProblemCode::bit_depth_invalid, "bit_depth_invalid", Severity::error},
    {ProblemCode::colour_type_invalid, "colour_type_invalid", Severity::error},
    {ProblemCode::compression_method_invalid, "compression_method_invalid", Severity::error},
    {ProblemCode::filter_method_invalid, "filter_method_invalid", Severity::error},
    {ProblemCode::interlace_method_invalid, "interlace_method_invalid", Severity::error},
    {ProblemCode::palette_length_invalid, "palette_length_invalid", Severity::error},
    {ProblemCode::palette_too_large, "palette_too_large", Severity::error},
    {ProblemCode::value_too_large, "value_too_large", Severity::error},
    {ProblemCode::sample_value_invalid, "sample_value_invalid", Severity::error},
    {ProblemCode::background_index_invalid, "background_index_invalid", Severity::error},
    {ProblemCode::significant_bits_invalid, "significant_bits_invalid", Severity::error},
    {ProblemCode::rendering_intent_invalid, "rendering_intent_invalid", Severity::error},
    {ProblemCode::gamma_zero, "gamma_zero", Severity::warning},
    {ProblemCode::pixel_unit_invalid, "pixel_unit_invalid", Severity::error},
    {ProblemCode::time_invalid, "time_invalid", Severity::error},
    {ProblemCode::cicp_matrix_invalid, "cicp_matrix_invalid", Severity::error},
    {ProblemCode::cicp_range_invalid, "cicp_range_invalid", Severity::error},
    {ProblemCode::exif_signature_invalid, "exif_signature_invalid", Severity::error},
    {ProblemCode::offset_unit_invalid, "offset_unit_invalid", Severity::error},
    {ProblemCode::scale_invalid, "scale_invalid", Severity::error},
    {ProblemCode::stereo_mode_invalid, "stereo_mode_invalid", Severity::error},
    {ProblemCode::calibration_invalid, "calibration_invalid", Severity::error},
    {ProblemCode::suggested_palette_depth_invalid, "suggested_palette_depth_invalid", Severity::error},
    {ProblemCode::suggested_palette_length_invalid, "suggested_palette_length_invalid", Severity::error},
    {ProblemCode::keyword_length_invalid, "keyword_length_invalid", Severity::error},
    {ProblemCode::keyword_character_invalid, "keyword_character_invalid", Severity::error},
    {ProblemCode::keyword_spaces_invalid, "keyword_spaces_invalid", Severity::error},
    {ProblemCode::text_fields_incomplete, "text_fields_incomplete", Severity::error},
    {ProblemCode::text_contains_nul, "text_contains_nul", Severity::error},
    {ProblemCode::text_flag_invalid, "text_flag_invalid", Severity::error},
    {ProblemCode::language_tag_invalid, "language_tag_invalid", Severity::warning},
    {ProblemCode::translated_keyword_invalid, "translated_keyword_invalid", Severity::error},
    {ProblemCode::text_not_utf8, "text_not_utf8", Severity::error},
    {ProblemCode::compressed_data_invalid, "compressed_data_invalid", Severity::error},
    {ProblemCode::compressed_data_checksum, "compressed_data_checksum", Severity::error},
    {ProblemCode::compressed_data_truncated, "compressed_data_truncated", Severity::error},
    {ProblemCode::compressed_data_too_large, "compressed_data_too_large", Severity::error},
    {ProblemCode::compressed_data_trailing, "compressed_data_trailing", Severity::warning},
    {ProblemCode::icc_profile_size_mismatch, "icc_profile_size_mismatch", Severity::error},
    {ProblemCode::suggested_palette_name_repeated, "suggested_palette_name_repeated", Severity::error},
    {ProblemCode::compressed_text_too_large_for_readers, "compressed_text_too_large_for_readers", Severity::warning},
    {ProblemCode::texts_too_large_for_readers, "texts_too_large_for_readers", Severity::warning},
    {ProblemCode::zlib_method_invalid, "zlib_method_invalid", Severity::error},
    {ProblemCode::zlib_window_invalid, "zlib_window_invalid", Severity::error},
    {ProblemCode::zlib_header_check_invalid, "zlib_header_check_invalid", Severity::error},
    {ProblemCode::zlib_dictionary, "zlib_dictionary", Severity::error},
    {ProblemCode::image_data_invalid, "image_data_invalid", Severity::error},
    {ProblemCode::image_data_checksum, "image_data_checksum", Severity::error},
    {ProblemCode::image_data_truncated, "image_data_truncated", Severity::error},
    {ProblemCode::image_data_too_large, "image_data_too_large", Severity::error},
    {ProblemCode::image_data_too_short, "image_data_too_short", Severity::error},
    {ProblemCode::image_data_trailing, "image_data_trailing", Severity::warning},
    {ProblemCode::filter_type_invalid, "filter_type_invalid", Severity::error},
    {ProblemCode::palette_index_invalid, "palette_index_invalid", Severity::error},
    {ProblemCode::palette_check_skipped, "palette_check_skipped", Severity::warning},
    {ProblemCode::animation_without_actl, "animation_without_actl", Severity::error},
    {ProblemCode::frame_count_invalid, "frame_count_invalid", Severity::error},
    {ProblemCode::frame_count_mismatch, "frame_count_mismatch", Severity::error},
    {ProblemCode::sequence_number_invalid, "sequence_number_invalid", Severity::error},
    {ProblemCode::frame_size_invalid, "frame_size_invalid", Severity::error},
    {ProblemCode::frame_outside_canvas, "frame_outside_canvas", Severity::error},
    {ProblemCode::first_frame_not_canvas, "first_frame_not_canvas", Severity::error},
    {ProblemCode::dispose_op_invalid, "dispose_op_invalid", Severity::error},
    {ProblemCode::blend_op_invalid, "blend_op_invalid", Severity::error},
    {ProblemCode::frame_data_missing, "frame_data_missing", Severity::error},
    {ProblemCode::frame_data_without_control, "frame_data_without_control", Severity::error},
    {ProblemCode::too_many_problems, "too_many_problems", Severity::warning},};

// Only the count is checked, not the order. info_of reads row i for the code whose value is i, so
// a row placed out of enum order hands its name and severity to another code.
static_assert(sizeof kProblemInfo / sizeof kProblemInfo[0] == kProblemCodeCount,
              "every problem code has its row");

// A code's value is its row's position. By the assertion above, every enumerator below
// kProblemCodeCount has a row.
const ProblemInfo& info_of(ProblemCode code)
{
    return kProblemInfo[static_cast<std::size_t>(code)];
}

}  // namespace

const char* problem_code_name(ProblemCode code)
{
    return info_of(code).name;
}

// The severity is fixed per code. The one exception is too_many_problems: finish_problems sets
// that entry's severity itself and ignores its table row.
Severity problem_severity(ProblemCode code)
{
    return info_of(code).severity;
}

namespace {

// Counts a problem; false when the list is full and it is left out.
bool count(ProblemList& list, Severity severity)
{
    // The totals count every problem, whether shown or not, so problems_allow_valid also sees
    // problems that were left out of `shown`.
    const bool error = severity == Severity::error;
    ++(error ? list.errors : list.warnings);
    // Once kMostShown problems are shown, a later problem only moves the counts. For example, an
    // error found then raises both errors and errors_left_out by one.
    if (list.shown.size() < kMostShown)
        return true;
    ++(error ? list.errors_left_out : list.warnings_left_out);
    return false;
}

Problem make_problem(ProblemCode code, const WalkChunk* chunk, bool has_offset, std::uint64_t offset,
                     std::initializer_list<std::uint64_t> values)
{
    // The problem is zeroed first, so unused values stay 0. Without a chunk, the type and the
    // chunk index also stay 0.
    Problem problem = {};
    problem.code = code;
    problem.severity = problem_severity(code);
    problem.at_chunk = chunk != nullptr;
    // A chunk always gives a place: its own offset overrides the offset passed in, and has_offset
    // is set even when the caller passed false.
    problem.has_offset = has_offset || chunk != nullptr;
    problem.offset = offset;
    if (chunk != nullptr) {
        problem.chunk = chunk->index;
        std::memcpy(problem.type, chunk->type, sizeof problem.type);
        problem.offset = chunk->offset;
    }
    // Values past kProblemValueCount are dropped. When fewer are given, the rest stay 0.
    std::size_t i = 0;
    for (const std::uint64_t value : values)
        if (i < kProblemValueCount)
            problem.values[i++] = value;
    return problem;
}

void add(ProblemList& list, ProblemCode code, const WalkChunk* chunk, bool has_offset,
         std::uint64_t offset, std::initializer_list<std::uint64_t> values)
{
    // Counting comes before the push, so a problem left out for lack of room still raises the
    // totals.
    if (count(list, problem_severity(code)))
        list.shown.push_back(make_problem(code, chunk, has_offset, offset, values));
}

}  // namespace

void add_problem(ProblemList& list, ProblemCode code, const WalkChunk* chunk,
                 std::initializer_list<std::uint64_t> values)
{
    // With has_offset false and no chunk, the problem points at the file as a whole, as the
    // signature and end-of-file rules use it.
    add(list, code, chunk, false, 0, values);
}

void add_problem_at(ProblemList& list, ProblemCode code, std::uint64_t offset,
                    std::initializer_list<std::uint64_t> values)
{
    add(list, code, nullptr, true, offset, values);
}

void insert_chunk_problem(ProblemList& list, std::size_t position, ProblemCode code, const WalkChunk& chunk,
                          std::initializer_list<std::uint64_t> values)
{
    // The search starts at `position`, so problems shown before it are never passed over. It stops
    // at the first shown problem of the same chunk index.
    std::size_t at = position;
    while (at < list.shown.size() && !(list.shown[at].at_chunk && list.shown[at].chunk == chunk.index))
        ++at;
    const std::size_t before = list.shown.size();
    add(list, code, &chunk, false, 0, values);  // counted; appended when the list has room
    // No problem of this chunk was found from `position` on. The new problem stays where add left
    // it: at the end, or left out if the list was full.
    if (at >= before)
        return;
    // There was room, so add appended the new problem. The rotate moves it from the end to `at`
    // and shifts everything from `at` on by one. For example, [A, B of chunk 5, C] with at = 1
    // becomes [A, new, B, C].
    if (list.shown.size() > before) {
        std::rotate(list.shown.begin() + static_cast<std::ptrdiff_t>(at), list.shown.end() - 1, list.shown.end());
        return;
    }
    // The list was full: the new problem takes the place of the last one
    // shown, which is left out instead.
    const Problem problem = make_problem(code, &chunk, false, 0, values);
    // count marked the new problem as left out. That mark is undone and moved to the last shown
    // entry, which is displaced. The totals stay the same, and the left-out counts still match
    // what is missing from `shown`.
    --(problem.severity == Severity::error ? list.errors_left_out : list.warnings_left_out);
    ++(list.shown.back().severity == Severity::error ? list.errors_left_out : list.warnings_left_out);
    list.shown.pop_back();
    list.shown.insert(list.shown.begin() + static_cast<std::ptrdiff_t>(at), problem);
}

// Each shown problem of `held` is counted again in `list`, as if it were added now, and is kept
// only while `list` has room. The left-out counts of `held` are not carried over.
void add_problems(ProblemList& list, const ProblemList& held)
{
    for (const Problem& problem : held.shown)
        if (count(list, problem.severity))
            list.shown.push_back(problem);
}

void finish_problems(ProblemList& list)
{
    // When nothing was left out, no summary entry is added.
    if (list.errors_left_out == 0 && list.warnings_left_out == 0)
        return;
    Problem problem = {};
    problem.code = ProblemCode::too_many_problems;
    // The summary is an error if any error was left out, so it is never less severe than what it
    // stands for. Its two values are the errors and the warnings left out.
    problem.severity = list.errors_left_out > 0 ? Severity::error : Severity::warning;
    problem.values[0] = list.errors_left_out;
    problem.values[1] = list.warnings_left_out;
    // The summary is appended past kMostShown and is not counted in errors or warnings, so it does
    // not change what problems_allow_valid decides.
    list.shown.push_back(problem);
}

bool problems_allow_valid(const ProblemList& list, bool strict)
{
    // The totals include problems left out of `shown`. In strict mode, any warning also keeps the
    // file from being judged valid.
    return list.errors == 0 && (!strict || list.warnings == 0);
}
