/*
 * Writes an edit plan's output by walking its steps in order: each step copies a run of FILE,
 * writes a recomputed CRC, or writes a new chunk. write_plan_to puts this into a file that is
 * opened and finished as a whole. edit_file takes one FILE through planning, refusal and writing,
 * and closes its input on every path once it is open.
 */
#include "cli/edit_output.h"

#include "cli/edit_refusals.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/output_file.h"
#include "cli/report.h"
#include "png/chunk_builder.h"

namespace {

struct Framing {
    OutputStream out;
    ChunkFramer framer;
};

// Each piece goes to the framer before it is written, so the CRC it ends with covers the bytes
// that went out.
bool frame_and_write(void* context, const std::uint8_t* piece, std::size_t count)
{
    auto& framing = *static_cast<Framing*>(context);
    feed_chunk_frame(framing.framer, piece, count);
    return write_output(framing.out, piece, count);
}

// A new chunk: its header, its data, its CRC.
bool write_chunk(OutputStream out, const PlannedChunk& chunk, InputStream* data)
{
    // The header and the head come first for every new chunk; body_is_data chooses whether the
    // plan's own body and CRC follow, or DATA.
    if (!write_output(out, chunk.header, sizeof chunk.header) ||
        !write_output(out, chunk.head.data(), chunk.head.size()))
        return false;
    if (!chunk.body_is_data)
        return write_output(out, chunk.body, chunk.body_size) && write_output(out, chunk.crc, sizeof chunk.crc);
    // DATA is read once, its CRC computed on the way out.
    Framing framing = {out, {}};
    begin_chunk_frame(framing.framer, chunk.header + 4, static_cast<std::uint32_t>(chunk.body_size));
    InputReader reader = make_reader(*data, kDataReadSize);
    // DATA is read from offset 0 for body_size bytes; if DATA is short, this fails and no CRC is
    // written.
    if (!read_range(reader, 0, chunk.body_size, frame_and_write, &framing))
        return false;
    std::uint8_t crc[4];
    end_chunk_frame(framing.framer, crc);
    return write_output(out, crc, sizeof crc);
}

}  // namespace

bool write_edit(OutputStream out, InputStream& input, const EditPlan& plan, InputStream* data)
{
    InputReader reader = make_reader(input, kHeaderReadSize);
    EditSteps steps;
    begin_edit_steps(steps, plan, reader_source(reader));
    EditStep step;
    while (next_edit_step(steps, step)) {
        const bool written = step.kind == EditStepKind::copy  ? copy_to_output(input, step.offset, step.length, out)
                             : step.kind == EditStepKind::crc ? write_output(out, step.crc, 4)
                                                              : write_chunk(out, *step.chunk, data);
        if (!written)
            return false;
    }
    // The steps can stop on a failure of their own, so this returns false even when every write
    // succeeded.
    return !steps.failed;
}

bool write_plan_to(const char* path, InputStream& input, const EditPlan& plan, bool keep_times)
{
    Output out;
    InputStream* inputs[] = {&input};
    bool done = open_output(out, path, inputs, 1, keep_times ? &input : nullptr);
    if (done)
        done = finish_output(out, write_edit(out.stream, input, plan, nullptr));
    close_output(out);
    return done;
}

FileOutcome edit_file(const char* file, const EditRun& run,
                      const std::function<PlanResult(const ChunkSource&, EditPlan&)>& make_plan, EditPlan& plan)
{
    InputStream input = closed_input();
    if (!open_reported(input, file, InputKind::png))
        return FileOutcome::failed;
    InputReader reader = make_reader(input, kHeaderReadSize);
    const PlanResult result = make_plan(reader_source(reader), plan);
    FileOutcome outcome = FileOutcome::done;
    // Planning failures are reported before refusals, and only a plan that passes both can be
    // written.
    if (result != PlanResult::planned) {
        report_plan_failure(file, result);
        outcome = FileOutcome::failed;
    } else if (report_refusal(file, plan, run.force, RefusalWords{run.command, nullptr, nullptr, {}}) != kExitDone) {
        outcome = FileOutcome::refused;
    } else if (run.dry_run || (!plan.changes && run.output == nullptr)) {
        // Nothing is written: a dry run, or nothing to change in place.
    } else if (!write_plan_to(run.output != nullptr ? run.output : file, input, plan, run.preserve_time)) {
        outcome = FileOutcome::failed;
    }
    close_input(input);
    return outcome;
}
