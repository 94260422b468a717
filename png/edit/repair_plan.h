// repair's plan: what can be mended in a damaged file without guessing, and
// what cannot. Mended: a CRC that does not match its chunk (recomputed, or
// with drop_bad an ancillary chunk dropped), everything after the first IEND
// (bytes, chunks, a second IEND: dropped), a missing IEND (appended after
// the last whole chunk), and a file cut inside a chunk (cut back to the last
// whole chunk, IEND appended). Never mended, only told: a damaged signature,
// a file whose first chunk is no whole IHDR, and a damaged length field: one
// that runs past the end while a whole chunk lies inside what it claims (not
// the file cut), or a chunk with a bad CRC that no chunk header follows.
// Where such a chunk really ends is not guessed, and the file from it on is
// kept as it is.
// The image data is never changed: IDAT, and the animation's chunks even
// with drop_bad, keep their bytes and get their CRC recomputed.
//
// The verdict comes from the validator run over the planned output
// (judge_repair), so repair says exactly what check would say of the file it
// writes, with the places told in the input's numbers.
#pragma once

#include "png/check/validator.h"
#include "png/edit/edit_plan.h"

#include <cstdint>
#include <vector>

// What was mended. Each has a stable name (repair_code_name).
enum class RepairCode : std::uint8_t {
    crc_recomputed,   // chunk: its CRC (values: stored, computed)
    bad_crc_dropped,  // chunk: an ancillary chunk with a bad CRC, removed (--drop-bad)
    after_iend_dropped,  // offset: the bytes from there to the end (bytes), after the first IEND
    partial_chunk_dropped,  // offset: a chunk cut short by the end of the file (bytes kept of it)
    iend_appended,    // offset: where it goes
};

// What could not be mended. Each has a stable name (unrepaired_code_name).
enum class UnrepairedCode : std::uint8_t {
    signature_damaged,  // the file does not start with the PNG signature
    no_ihdr,            // the first chunk is not a whole IHDR
    length_damaged,     // chunk at offset: its length runs past the end while a chunk lies inside it,
                        // or its CRC is bad and no chunk header follows it
};

struct RepairItem {
    std::uint64_t chunk;       // its number in the input, or kNoChunk
    bool has_type;
    std::uint8_t type[4];
    std::uint64_t offset;      // in the input
    std::uint64_t bytes;       // after_iend_dropped, partial_chunk_dropped: how many
    std::uint32_t stored_crc;  // crc_recomputed, bad_crc_dropped
    std::uint32_t computed_crc;
};

struct Repair {
    RepairCode code;
    RepairItem at;
};

struct Unrepaired {
    UnrepairedCode code;
    RepairItem at;
};

struct RepairOptions {
    bool drop_bad = false;   // an ancillary chunk with a bad CRC goes instead
};

struct RepairReport {
    std::vector<Repair> repairs;        // in file order
    std::vector<Unrepaired> unrepaired;
    std::vector<std::uint64_t> dropped; // numbers of the chunks dropped before `end`, ascending
    ProblemList remaining;              // what check finds in the output (input's numbers and offsets)
    bool valid = false;                 // the output is valid
};

const char* repair_code_name(RepairCode code);
const char* unrepaired_code_name(UnrepairedCode code);

// Plans the mends of `file`. planned, or read_failed / out_of_memory; a
// file that is not a PNG file is planned too, with nothing to do and
// signature_damaged told. A file with content credentials that would change
// gets the content_credentials refusal, as in every editor.
PlanResult plan_repair(const ChunkSource& file, const RepairOptions& options, EditPlan& plan,
                       RepairReport& report);

// Checks the output `plan` makes of `file` as check would, and fills in
// report.remaining and report.valid. False when `file` could not be read.
bool judge_repair(const ChunkSource& file, const EditPlan& plan, const CheckSettings& settings,
                  RepairReport& report);
