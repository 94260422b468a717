// An edit of one PNG file, decided with no I/O: which chunks go, which new
// chunks come and where, which are replaced, and every reason the edit may
// not go ahead. Each editor makes an EditPlan from the file, handed over as
// a ChunkSource (chunk_walk.h: a block in memory, or any reader that gives
// pieces of up to most_piece bytes at an offset):
//
//   insert_plan.h  plan_insert(file, data, request, plan)    DATA as a new chunk
//   remove_plan.h  plan_remove(file, names, all, plan)       chunks by number or type
//   strip_plan.h   plan_strip(file, policy, plan)            what is not the image
//   text_plan.h    plan_text_edits(file, run, plan, which)   --set, --delete of text
//   repair_plan.h  plan_repair(file, options, plan, repair)  CRCs, a cut end, bytes after IEND
//
// Then whoever holds the file writes the result, and nothing else decides:
//
//   if (plan_remove(file, names, all, plan) != PlanResult::planned) ...  // not a PNG file, unreadable
//   if (const Refusal* r = stopping_refusal(plan, force)) ...          // tell r, write nothing
//   EditSteps steps;
//   begin_edit_steps(steps, plan, file);
//   for (EditStep step; next_edit_step(steps, step);)
//       if (step.kind == EditStepKind::copy) ...  // bytes [offset, offset + length) of the file
//       else if (step.kind == EditStepKind::chunk) ...  // a new chunk: its header, head, body and crc
//                                                 // (insert: DATA for the body, its CRC framed
//                                                 // as it is copied, chunk_builder.h)
//       else ...                                  // crc: the four bytes step.crc, the new CRC of a
//                                                 // chunk copied whole but for its own CRC
//   if (steps.failed) ...                         // the file could not be read part-way
//
// The steps come in output order and make the output exactly, so the
// command line copies the runs of the original inside the kernel, and a page
// in the browser builds a Blob of slices of the original File and new byte
// arrays. A refusal carries a stable code (refusal_code_name), whether
// --force lifts it, the chunk type and number it is about, and for
// invalid_result the error check would report, with its code and values, so
// that each front end words it. Nothing a plan holds grows with the file:
// the steps come from a second walk, and only its decisions are kept.
#pragma once

#include "png/check/check_problems.h"
#include "png/chunk_walk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// Whether a plan could be made. Refusals are not failures: a plan with
// refusals is whole, and goes ahead when every one is lifted.
enum class PlanResult : std::uint8_t {
    planned,
    not_png,          // the file does not start with the signature
    read_failed,      // the file could not be read
    data_read_failed, // insert: DATA could not be read
    out_of_memory,
    chunk_too_long,   // text: a new chunk would pass 2^31 - 1 bytes of data
};

// Why an edit may not go ahead as asked. Each has a stable name
// (refusal_code_name) for callers that word it themselves.
enum class RefusalCode : std::uint8_t {
    // The request has no place in the file: nothing lifts these.
    before_ihdr,            // insert --at: chunk 0, or before IHDR
    after_iend,             // insert --at: past the first IEND
    no_such_chunk,          // insert --at N, remove CHUNK: the file has no such chunk (operand)
    no_idat,                // insert --at idat: the file has no IDAT
    critical_never_removed, // strip: a critical type in --keep or --only (type)
    // --force lifts these.
    type_not_letters,       // insert: a TYPE other than four ASCII letters
    type_critical,          // insert: TYPE's first letter uppercase
    type_reserved,          // insert: TYPE's third letter lowercase
    second_copy,            // insert: a type that may appear once, and the file has it
    splits_idat,            // insert: between two IDAT chunks
    breaks_order,           // insert: before or after where the type must stand
    invalid_result,         // check would find an error it does not find now (problem, values, chunk)
    removes_critical,       // remove: a critical chunk (type, chunk)
    removes_animation,      // remove, strip --only: acTL, fcTL or fdAT (type, chunk)
    content_credentials,    // any change to a file with caBX that keeps it
    text_too_large_for_readers,   // text: a new compressed text common readers refuse (operand, values[0]: its bytes)
    texts_too_large_for_readers,  // text: a new text past the total common readers take (operand, values[0]: characters)
};

struct Refusal {
    RefusalCode code;
    bool force_lifts;
    std::uint8_t type[4];             // the chunk type it is about, where there is one
    std::uint64_t chunk;              // its number in the file, or kNoChunk (a new chunk)
    std::size_t operand;              // no_such_chunk: which of the caller's choices
    ProblemCode problem;              // invalid_result: the error check would report,
    std::uint64_t values[kProblemValueCount];  // with its values
};

// The stable name of a refusal, such as "invalid_result".
const char* refusal_code_name(RefusalCode code);

// A new chunk of the output. Its bytes: header, head, body (or the caller's
// DATA when body_is_data), crc.
struct PlannedChunk {
    std::uint8_t header[8];      // length and type
    std::string head;            // the first bytes of its data, held by the plan (a text chunk's fields)
    const std::uint8_t* body;    // the rest of its data, held by whoever made the plan (a value), or null
    std::size_t body_size;
    bool body_is_data;           // insert: the rest is the caller's DATA, whose CRC its copy computes
    std::uint8_t crc[4];         // unless body_is_data
    std::uint64_t before;        // it goes in front of the chunk at this offset, or at the end of the
                                 // walk when no chunk starts there...
    bool replaces;               // ...taking the place of that chunk
};

// What a plan tells besides its steps, for the caller to say.
enum class NoticeCode : std::uint8_t {
    moved_before_image_data,  // text: a value whose chunk stood after IEND
    text_set,                 // text: the edit writes its keyword's new chunk
    text_deleted,             // text: the edit removes its keyword's chunks
    none_of_type,             // remove --all: the file has no chunk of the type named
};
struct Notice {
    NoticeCode code;
    std::size_t edit;  // which of the caller's edits (remove: which CHUNK)
};

// How many chunks of one type go.
struct RemovedType {
    std::uint8_t type[4];
    std::uint64_t count;
};

// The types a report names one by one; chunks of any further type are
// counted together, so that what a plan holds stays small whatever the file.
constexpr std::size_t kMostRemovedTypes = 12;

// Which chunks of the file go. A chunk goes when any rule names it.
struct DropRule {
    std::unordered_set<std::uint64_t> numbers;        // by number
    std::unordered_set<std::uint32_t> every_of_type;  // every chunk of these types (as load_be32 reads them)
    bool strip_default = false;                       // every ancillary chunk strip does not keep...
    std::unordered_set<std::uint32_t> kept_types;     // ...but these
    std::unordered_set<std::string> keywords;         // text chunks with these keywords (Latin-1)
};

// A chunk of the original that stays, its CRC replaced (repair): the
// output copies its length, type and data, then writes `crc`.
struct NewCrc {
    std::uint64_t offset;  // of the chunk's length field
    std::uint8_t crc[4];
};

struct EditPlan {
    std::vector<Refusal> refusals;   // in the order they should be told
    std::vector<PlannedChunk> added; // in output order
    DropRule drops;
    std::uint64_t end = 0;           // the output copies the original up to here (strip: after IEND)
    bool changes = false;            // the output differs from the file
    std::vector<Notice> notices;
    std::uint64_t removed_chunks = 0;  // chunks that go
    std::uint64_t removed_bytes = 0;   // their bytes, and those past `end`
    std::vector<RemovedType> removed_types;  // remove, strip: by type, in the order first met
    std::uint64_t removed_other = 0;         // chunks of the types past kMostRemovedTypes
    std::vector<NewCrc> new_crcs;      // repair: chunks kept with a new CRC, by offset
};

// Starts a plan's walk of `file`: planned when it is a PNG file and the walk
// goes on, otherwise not_png or read_failed.
PlanResult start_plan_walk(ChunkWalk& walk, const ChunkSource& file);

// Counts `chunk` as removed: in removed_chunks, removed_bytes and by its type.
void count_removed(EditPlan& plan, const WalkChunk& chunk);

// True when every refusal of the plan is lifted by --force (`force`), or there is none.
bool plan_allowed(const EditPlan& plan, bool force);

// The first refusal that stops the plan (not lifted), or null.
const Refusal* stopping_refusal(const EditPlan& plan, bool force);

// Adds a refusal; `force_lifts` follows from its code.
Refusal& add_refusal(EditPlan& plan, RefusalCode code, const std::uint8_t type[4] = nullptr,
                     std::uint64_t chunk = kNoChunk);

// --- The output, step by step ------------------------------------------------------

// copy: a run of the original; chunk: a new chunk of the plan; crc: the four
// bytes of a NewCrc, which follow the copy of that chunk up to its CRC.
enum class EditStepKind : std::uint8_t { copy, chunk, crc };

struct EditStep {
    EditStepKind kind;
    std::uint64_t offset;         // copy: of the original
    std::uint64_t length;
    const PlannedChunk* chunk;    // chunk
    const std::uint8_t* crc;      // crc: four bytes, held by the plan
};

struct EditSteps {
    const EditPlan* plan;
    ChunkSource source;
    ChunkWalk walk;
    std::uint64_t copied;         // the original before this offset is written or dropped
    std::size_t next_added;       // plan->added before this one are written
    std::size_t next_crc;         // plan->new_crcs before this one are written
    EditStep queued[4];           // steps decided, not yet handed out
    std::size_t queued_count;
    std::size_t queued_at;
    bool walked;                  // the walk is over
    bool finished;
    bool failed;                  // the source failed: the output is not whole
};

void begin_edit_steps(EditSteps& steps, const EditPlan& plan, const ChunkSource& source);

// The next step of the output; false when there is none left (steps.failed
// says whether the source failed on the way).
bool next_edit_step(EditSteps& steps, EditStep& step);

// True when the rule drops `chunk` (a text chunk's keyword read from `source`).
// False too when its keyword could not be read (`source_failed`).
bool drop_rule_drops(const DropRule& rule, const WalkChunk& chunk, const ChunkSource& source,
                     bool& source_failed);

// The four type bytes as one number, for the sets of DropRule.
std::uint32_t type_number(const std::uint8_t type[4]);
