// check: whether each FILE is a valid PNG datastream, and why not. Each file
// is read once, through one buffer, and fed to the validator chunk by chunk
// as its bytes stream by (png/check/check_walk.h); -j checks several files at once
// (cli/parallel.h), -r finds them (cli/operand_files.h).
#include "cli/check_report.h"
#include "cli/command_table.h"
#include "cli/input_files.h"
#include "cli/input_reader.h"
#include "cli/messages.h"
#include "cli/operand_files.h"
#include "cli/parallel.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "png/check/check_walk.h"

#include <memory>

namespace {

int run_check(const Invocation& invocation);

}  // namespace

extern const Command kCheckCommand = {
    "check",
    run_check,
    kOptionJson | kOptionStrict | kOptionQuiet | kOptionRecursive | kOptionJobs | kOptionMaxSize,
    1,
    SIZE_MAX,
    N_("check [--json] [--strict] [-q] [-r] [-j N] [--max-size BYTES] FILE..."),
    N_("whether each FILE is a valid PNG file, and why not"),
    N_("Checks that each FILE is a valid PNG datastream, animation (APNG) included:\n"
       "the signature, each chunk's length, type and CRC, the order and count of the\n"
       "known chunks, their contents, and the image data, inflated and walked row by\n"
       "row. Prints 'FILE: OK' and any warnings, or one line per problem naming its\n"
       "chunk (number, type, offset). The exit status is 1 when a FILE is not valid\n"
       "or could not be read. With --json, each FILE is one line: {\"file\", \"valid\",\n"
       "\"errors\", \"warnings\"}, each problem {\"code\", \"message\", \"chunk\", \"type\",\n"
       "\"offset\"}; the manual page lists the codes. Files are checked N at a time\n"
       "(-j, default: one per processor) and reported in the order given. With more\n"
       "than one FILE (after -r), a last line counts the valid, invalid and\n"
       "unreadable files, unless -q or --json is given."),
};

namespace {

struct CheckRun {
    CheckSettings settings;
    ReportStyle style;
};

ProblemCode code_of(StreamFailure failure)
{
    switch (failure) {
    case StreamFailure::not_found:
        return ProblemCode::input_not_found;
    case StreamFailure::no_permission:
        return ProblemCode::input_permission_denied;
    case StreamFailure::is_folder:
        return ProblemCode::input_is_folder;
    case StreamFailure::locked:
        return ProblemCode::input_locked;
    case StreamFailure::closed:
        return ProblemCode::input_closed;
    case StreamFailure::spool_failed:
        return ProblemCode::input_spool_failed;
    default:
        return ProblemCode::input_read_failed;
    }
}

// A stream (a pipe, a FIFO) read as it arrives, for check_stream.
const std::uint8_t* reader_bytes_from(void* context, std::uint64_t offset, std::size_t count, std::size_t& got)
{
    InputReader& reader = *static_cast<InputReader*>(context);
    got = bytes_available(reader, offset, count);
    if (reader.failed)
        return nullptr;
    return got > 0 ? reader.buffer.get() + (offset - reader.start) : reader.buffer.get();
}

// Checks what the input holds; false, with why, when the check could not be done.
bool check_input(Validator& validator, InputStream& input, ProblemCode& failure)
{
    const bool streamed = input.sequential;
    // A small file is read whole in one read; a large one, or a stream, 1 MiB at a time.
    const std::uint64_t fits = streamed || input.size > kDataReadSize ? kDataReadSize : input.size;
    InputReader reader = make_reader(input, fits < kSignatureView ? kSignatureView : static_cast<std::size_t>(fits));
    if (reader.buffer == nullptr) {
        failure = ProblemCode::out_of_memory;
        return false;
    }
    failure = ProblemCode::input_read_failed;
    if (streamed)
        return check_stream(validator, StreamedSource{reader_bytes_from, &reader, kDataReadSize}, kDataReadSize);
    return check_datastream(validator, reader_source(reader), kDataReadSize);
}

void check_file(const CheckRun& run, const OperandFile& file, JobResult& result)
{
    // The validator holds a chunk's first bytes and its stream states: on
    // the heap, as each worker's stack is the system's default.
    auto validator = std::make_unique<Validator>();
    check_begin(*validator, run.settings);
    StreamError error = file.error;
    InputStream input = closed_input();
    const char* path = file.path.c_str();
    // Any input, even one that is not a PNG file: the check says what it is.
    // A stream is checked as it arrives, never copied.
    InputLimits limits = {UINT64_MAX, nullptr, 0};
    limits.as_stream = true;
    if (error.why == StreamFailure::none &&
        open_input(input, is_standard_stream(path) ? nullptr : path, limits, error)) {
        ProblemCode failure = ProblemCode::input_read_failed;
        if (!check_input(*validator, input, failure)) {
            add_problem(validator->problems, failure, nullptr);
            check_abandon(*validator);
            result.unreadable = true;
        }
        close_input(input);
    } else {
        add_problem(validator->problems, code_of(error.why), nullptr);
        check_abandon(*validator);
        result.unreadable = true;
    }
    write_check_report(result.text, path, validator->problems, run.style);
    result.failed = !check_valid(*validator, run.style.strict);
}

// Counts of a run of many files, for its last line.
struct CheckTally {
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::size_t unreadable = 0;
};

// "3 files: 1 valid, 1 invalid, 1 unreadable"
std::string tally_line(const CheckTally& tally)
{
    const std::size_t files = tally.valid + tally.invalid + tally.unreadable;
    return fill_in(P_("%s file: %s valid, %s invalid, %s unreadable", "%s files: %s valid, %s invalid, %s unreadable",
                      files),
                   {std::to_string(files), std::to_string(tally.valid), std::to_string(tally.invalid),
                    std::to_string(tally.unreadable)});
}

int run_check(const Invocation& invocation)
{
    const Options& options = invocation.options;
    int standard_inputs = 0;
    for (const char* path : invocation.operands)
        standard_inputs += is_standard_stream(path) ? 1 : 0;
    if (standard_inputs > 1)
        return report_usage(_("standard input (-) can be read only once"), "check");

    CheckRun run;
    run.settings.most_inflated_text = options.max_size;
    run.style = ReportStyle{options.has(kOptionJson), options.has(kOptionStrict), options.has(kOptionQuiet)};
    const std::vector<OperandFile> files = list_operand_files(invocation.operands, options.has(kOptionRecursive));
    const unsigned jobs = options.jobs != 0 ? options.jobs : processor_count();
    OutBuffer& out = standard_output();
    int status = kExitDone;
    CheckTally tally;
    run_in_order(
        files.size(), jobs, [&](std::size_t i, JobResult& result) { check_file(run, files[i], result); },
        [&](std::size_t, JobResult& result) {
            append(out, result.text);
            // Each file's lines go out as soon as it is its turn.
            flush(out);
            if (result.failed)
                status = kExitFailed;
            (result.unreadable ? tally.unreadable : result.failed ? tally.invalid : tally.valid) += 1;
            return !out.failed;
        });
    // A run over many files ends with its count, for the reader who cannot
    // scroll back through thousands of lines; scripts take --json or the status.
    if (files.size() > 1 && !run.style.json && !run.style.quiet && !out.failed) {
        append(out, tally_line(tally));
        append_line_end(out);
        flush(out);
    }
    return status;
}

}  // namespace
