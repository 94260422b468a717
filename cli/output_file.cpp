#include "cli/output_file.h"

#include "cli/input_files.h"
#include "cli/standard_output.h"
#include "cli/report.h"
#include "platform/standard_streams.h"
#include "platform/system_errors.h"

namespace {

// Reports that writing failed and leaves any existing OUT as it was. For
// standard output, with the system's reason (`code`).
void fail_output(Output& out, int code)
{
    close_file(out.holder);
    if (out.stream.file != nullptr) {
        report_failure(output_name(out.name).c_str(), write_failure_text());
        return;
    }
    char reason[256];
    describe_system_error(code, reason, sizeof reason);
    report_failure(output_name(out.name).c_str(), reason);
}

}  // namespace

bool open_output(Output& out, const char* name, InputStream* const* inputs, std::size_t count)
{
    out.holder = closed_holder();
    out.name = name;
    if (is_standard_stream(name)) {
        out.stream = OutputStream{nullptr};
        // Whatever was gathered for standard output goes first.
        flush(standard_output());
        if (standard_output_was_closed()) {
            fail_output(out, closed_stream_error());
            return false;
        }
        prepare_binary_output();
        return true;
    }
    out.stream = OutputStream{&out.holder};
    for (std::size_t i = 0; i < count; ++i)
        if (!prepare_output_over_input(*inputs[i], name)) {
            fail_output(out, 0);
            return false;
        }
    if (!open_for_write(out.holder, name)) {
        fail_output(out, 0);
        return false;
    }
    return true;
}

bool finish_output(Output& out, bool written)
{
    // The reason of a failed write, before anything else can change it.
    const int code = written ? 0 : last_system_error();
    if (written && (out.stream.file == nullptr || commit_write(out.holder)))
        return true;
    fail_output(out, code);
    return false;
}

void close_output(Output& out)
{
    close_file(out.holder);
}

bool write_piece(void* output, const std::uint8_t* piece, std::size_t count)
{
    return write_output(static_cast<Output*>(output)->stream, piece, count);
}
