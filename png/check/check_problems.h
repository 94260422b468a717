// What a check of a PNG file finds: problems with a stable code (an English
// identifier that scripts match, listed in the manual page), where in the file
// each one is, and the numbers its message shows. The texts of the messages
// belong to the front end, which words them in the user's language.
#pragma once

#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

enum class Severity : std::uint8_t { error, warning };

// Every code, in the order of the table in check_problems.cpp. New codes go
// at the end of their group; a code's name never changes once released.
enum class ProblemCode : std::uint8_t {
    // The input itself, as the program that feeds the check finds it.
    input_not_found,
    input_permission_denied,
    input_is_folder,
    input_locked,
    input_closed,
    input_spool_failed,
    input_read_failed,
    out_of_memory,
    // The signature.
    signature_invalid,
    signature_truncated,
    signature_crlf_to_lf,
    signature_lf_to_crlf,
    signature_high_bit_cleared,
    // Chunk framing.
    chunk_length_invalid,
    chunk_truncated,
    file_truncated,
    crc_mismatch,
    chunk_type_invalid,
    unknown_critical_chunk,
    private_chunk,
    unregistered_chunk,
    reserved_bit_set,
    // Order and counts.
    ihdr_not_first,
    chunk_repeated,
    chunk_after_plte,
    chunk_after_idat,
    chunk_before_plte,
    chunk_before_idat,
    idat_not_consecutive,
    idat_missing,
    iend_missing,
    data_after_iend,
    plte_missing,
    plte_not_allowed,
    chunk_needs_plte,
    chunk_not_allowed_for_colour_type,
    srgb_with_iccp,
    // Contents of the known chunks.
    length_invalid,
    width_invalid,
    height_invalid,
    bit_depth_invalid,
    colour_type_invalid,
    compression_method_invalid,
    filter_method_invalid,
    interlace_method_invalid,
    palette_length_invalid,
    palette_too_large,
    value_too_large,
    sample_value_invalid,
    background_index_invalid,
    significant_bits_invalid,
    rendering_intent_invalid,
    gamma_zero,
    pixel_unit_invalid,
    time_invalid,
    cicp_matrix_invalid,
    cicp_range_invalid,
    exif_signature_invalid,
    offset_unit_invalid,
    scale_invalid,
    stereo_mode_invalid,
    calibration_invalid,
    suggested_palette_depth_invalid,
    suggested_palette_length_invalid,
    keyword_length_invalid,
    keyword_character_invalid,
    keyword_spaces_invalid,
    text_fields_incomplete,
    text_contains_nul,
    text_flag_invalid,
    language_tag_invalid,
    translated_keyword_invalid,
    text_not_utf8,
    compressed_data_invalid,
    compressed_data_checksum,
    compressed_data_truncated,
    compressed_data_too_large,
    compressed_data_trailing,
    icc_profile_size_mismatch,
    suggested_palette_name_repeated,
    compressed_text_too_large_for_readers,
    texts_too_large_for_readers,
    // The zlib header of any compressed stream.
    zlib_method_invalid,
    zlib_window_invalid,
    zlib_header_check_invalid,
    zlib_dictionary,
    // The image data (IDAT, or an animation frame's fdAT chunks).
    image_data_invalid,
    image_data_checksum,
    image_data_truncated,
    image_data_too_large,
    image_data_too_short,
    image_data_trailing,
    filter_type_invalid,
    palette_index_invalid,
    palette_check_skipped,
    // Animation (APNG).
    animation_without_actl,
    frame_count_invalid,
    frame_count_mismatch,
    sequence_number_invalid,
    frame_size_invalid,
    frame_outside_canvas,
    first_frame_not_canvas,
    dispose_op_invalid,
    blend_op_invalid,
    frame_data_missing,
    frame_data_without_control,
    // More problems than a report shows.
    too_many_problems,
};

constexpr std::size_t kProblemCodeCount = static_cast<std::size_t>(ProblemCode::too_many_problems) + 1;

// The code's stable name, such as "crc_mismatch".
const char* problem_code_name(ProblemCode code);

// Errors make a file invalid; warnings only with --strict.
Severity problem_severity(ProblemCode code);

// The most numbers a problem carries.
constexpr std::size_t kProblemValueCount = 6;

struct Problem {
    ProblemCode code;
    Severity severity;
    bool at_chunk;              // false: about the file as a whole
    bool has_offset;            // at a chunk, or at a place in the file
    std::uint64_t chunk;        // the chunk's number in the listing, from 0
    std::uint8_t type[4];
    std::uint64_t offset;       // of the chunk's length field, or of the place
    std::uint64_t values[kProblemValueCount];  // in the order the code's message shows them
};

// The problems of one file, in the order they were found. A crafted file can
// have a problem in each of millions of chunks; only the first kMostShown are
// kept, the others counted, so a report stays small whatever the file.
struct ProblemList {
    std::vector<Problem> shown;
    std::uint64_t errors = 0;    // found, shown or not
    std::uint64_t warnings = 0;
    std::uint64_t errors_left_out = 0;
    std::uint64_t warnings_left_out = 0;
};

constexpr std::size_t kMostShown = 100;

// Adds a problem about `chunk`, or about the file as a whole (null).
void add_problem(ProblemList& list, ProblemCode code, const WalkChunk* chunk,
                 std::initializer_list<std::uint64_t> values = {});

// Adds a problem about the file at `offset`, where no chunk is.
void add_problem_at(ProblemList& list, ProblemCode code, std::uint64_t offset,
                    std::initializer_list<std::uint64_t> values = {});

// Adds a problem about `chunk` in front of the first problem about that same
// chunk among those shown from `position` on (at the end when there is
// none): a cause goes before what it caused.
void insert_chunk_problem(ProblemList& list, std::size_t position, ProblemCode code, const WalkChunk& chunk,
                          std::initializer_list<std::uint64_t> values = {});

// Adds the problems of `held`, found earlier and held back, in their order.
void add_problems(ProblemList& list, const ProblemList& held);

// Closes the list: when problems were left out, one last entry says how many
// (an error when any of them is one).
void finish_problems(ProblemList& list);

// Valid: no error, and with `strict` no warning either.
bool problems_allow_valid(const ProblemList& list, bool strict);
