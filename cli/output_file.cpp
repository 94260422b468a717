#include "cli/output_file.h"

#include "cli/input_files.h"
#include "cli/messages.h"
#include "cli/report.h"
#include "cli/standard_output.h"
#include "platform/standard_streams.h"
#include "platform/system_errors.h"

namespace {

// Reports that writing failed and leaves any existing OUT as it was. For
// standard output, with the system's reason (`code`).
void fail_output(Output& out, int code)
{
    close_file(out.holder);
    if (out.stream.file != nullptr) {
        switch (out.holder.failure) {
        case OutputFailure::target_changed:
            report_failure(output_name(out.name).c_str(), _("changed while it was being edited; nothing replaced"));
            break;
        case OutputFailure::access_not_kept:
            report_failure(output_name(out.name).c_str(),
                           _("its access control list cannot be given to the new file; nothing replaced"));
            break;
        case OutputFailure::other:
            report_failure(output_name(out.name).c_str(), write_failure_text());
            break;
        }
        return;
    }
    char reason[256];
    describe_system_error(code, reason, sizeof reason);
    report_failure(output_name(out.name).c_str(), reason);
}

}  // namespace

bool open_output(Output& out, const char* name, InputStream* const* inputs, std::size_t count,
                 const InputStream* times_of)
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
    // An output over an input's own file replaces it only as it was read.
    FileIdentity replaced = unknown_identity();
    for (std::size_t i = 0; i < count; ++i) {
        if (output_replaces_input(*inputs[i], name))
            replaced = inputs[i]->identity;
        if (!prepare_output_over_input(*inputs[i], name)) {
            fail_output(out, 0);
            return false;
        }
    }
    if (!open_for_write(out.holder, name)) {
        fail_output(out, 0);
        return false;
    }
    expect_target(out.holder, replaced);
    if (times_of != nullptr && times_of->times.known)
        keep_times(out.holder, times_of->times);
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
