/*
 * Opens, commits or abandons the output of extract, insert and remove, which is either standard
 * output or a file written whole through a FileHolder. The order of calls is open_output, then
 * write_piece for each piece, then finish_output, or close_output when the output is never
 * committed.
 */
#include "cli/output.h"

#include "cli/arguments.h"
#include "cli/report.h"
#include "cli/texts.h"
#include "platform/console_io.h"

namespace {

// Reports that writing failed and leaves any existing OUT as it was.
void fail_output(Output& out)
{
    close_file(out.holder);
    report_failure(output_name(out.name), kCliWriteFailed);
}

}  // namespace

bool open_output(Output& out, const char* name, InputStream* const* inputs, std::size_t count)
{
    out.holder = closed_holder();
    out.name = name;
    if (is_standard_stream(name)) {
        // Console output gathered so far is flushed before standard output switches to binary. The
        // stream's null file marks standard output.
        flush_output();
        prepare_binary_output();
        out.stream = OutputStream{nullptr};
        return true;
    }
    out.stream = OutputStream{&out.holder};
    // Each input is prepared for being replaced by the output before the file is opened.
    for (std::size_t i = 0; i < count; ++i)
        if (!prepare_output_over_input(*inputs[i], name)) {
            fail_output(out);
            return false;
        }
    if (!open_for_write(out.holder, name)) {
        fail_output(out);
        return false;
    }
    return true;
}

bool finish_output(Output& out, bool written)
{
    // Standard output has nothing to commit. A file is put in place only by commit_write.
    if (written && (out.stream.file == nullptr || commit_write(out.holder)))
        return true;
    fail_output(out);
    return false;
}

void close_output(Output& out)
{
    close_file(out.holder);
}

bool write_piece(void* output, const std::uint8_t* piece, std::size_t count)
{
    // The context is the Output given as void* to the sink's caller.
    return write_output(static_cast<Output*>(output)->stream, piece, count);
}
