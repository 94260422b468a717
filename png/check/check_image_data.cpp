#include "png/check/check_image_data.h"

#include <cstring>
#include <new>

namespace {

constexpr std::uint8_t kLastFilterType = 4;  // None, Sub, Up, Average, Paeth

// A stream spread over more chunks than this is not gathered: each part is
// noted, and tiny chunks must not make the notes grow past the data.
constexpr std::size_t kMostGatheredParts = 4096;

void pass_size(const ImageDataCheck& check, int pass, std::uint32_t& width, std::uint32_t& height)
{
    if (check.header.interlace == 0) {
        width = check.width;
        height = check.height;
        return;
    }
    adam7_pass_size(pass, check.width, check.height, width, height);
}

// Moves to the first pass from `pass` on that has rows; complete when none has.
void enter_pass(ImageDataCheck& check, int pass)
{
    const int passes = check.header.interlace == 0 ? 1 : 7;
    for (; pass < passes; ++pass) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        pass_size(check, pass, width, height);
        if (width == 0 || height == 0)
            continue;
        check.pass = pass;
        check.pass_height = height;
        check.row = 0;
        check.row_length = row_bytes(check.header, width);
        check.row_at = 0;
        // Each pass is filtered on its own: its first row's previous row is zeros.
        if (check.check_indexes)
            std::memset(check.rows.get(), 0, static_cast<std::size_t>(check.row_length));
        return;
    }
    check.complete = true;
}

std::uint64_t shown_pass(const ImageDataCheck& check)
{
    return check.header.interlace == 0 ? 0 : static_cast<std::uint64_t>(check.pass) + 1;
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the row's filter; an indexed pixel is at most one byte, so each
// byte's left neighbour is the byte before it.
void unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length)
{
    switch (filter) {
    case 1:
        for (std::size_t i = 1; i < length; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - 1]);
        break;
    case 2:
        for (std::size_t i = 0; i < length; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
        break;
    case 3:
        row[0] = static_cast<std::uint8_t>(row[0] + previous[0] / 2);
        for (std::size_t i = 1; i < length; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + (row[i - 1] + previous[i]) / 2);
        break;
    case 4:
        row[0] = static_cast<std::uint8_t>(row[0] + previous[0]);
        for (std::size_t i = 1; i < length; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - 1], previous[i], previous[i - 1]));
        break;
    default:
        break;
    }
}

// The pixels of a whole unfiltered row against the palette.
void check_row_indexes(ImageDataCheck& check, const std::uint8_t* row)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    pass_size(check, check.pass, width, height);
    const unsigned depth = check.header.bit_depth;
    const unsigned mask = (1u << depth) - 1;
    // Pixels fill each byte from its high bits down; no division per pixel.
    const std::uint8_t* byte = row;
    unsigned shift = 8;
    for (std::uint32_t x = 0; x < width; ++x) {
        if (shift == 0) {
            ++byte;
            shift = 8;
        }
        shift -= depth;
        const unsigned index = (*byte >> shift) & mask;
        if (index >= check.palette_entries) {
            add_problem(check.rows_found, ProblemCode::palette_index_invalid, &check.chunk,
                        {index, check.palette_entries, check.row, shown_pass(check)});
            check.index_reported = true;
            return;
        }
    }
}

void end_row(ImageDataCheck& check)
{
    if (check.check_indexes && !check.index_reported) {
        const auto length = static_cast<std::size_t>(check.row_length);
        std::uint8_t* previous = check.rows.get();
        std::uint8_t* current = previous + check.rows_capacity;
        unfilter(check.filter, current, previous, length);
        check_row_indexes(check, current);
        std::memcpy(previous, current, length);
    }
    check.row_at = 0;
    if (++check.row == check.pass_height)
        enter_pass(check, check.pass + 1);
}

// Receives the decoded bytes: walks them row by row.
bool take_rows(void* context, const std::uint8_t* bytes, std::size_t count)
{
    auto& check = *static_cast<ImageDataCheck*>(context);
    // The inflater's cap is the expected size: no byte arrives past the last row.
    while (count > 0 && !check.complete) {
        if (check.row_at == 0) {
            check.filter = *bytes++;
            --count;
            check.row_at = 1;
            if (check.filter > kLastFilterType) {
                if (!check.filter_reported)
                    add_problem(check.rows_found, ProblemCode::filter_type_invalid, &check.chunk,
                                {check.filter, check.row, shown_pass(check)});
                check.filter_reported = true;
                check.check_indexes = false;  // the rows cannot be unfiltered
            }
            if (check.row_length == 0)
                end_row(check);
            continue;
        }
        const std::uint64_t left = check.row_length + 1 - check.row_at;
        const std::size_t take = left < count ? static_cast<std::size_t>(left) : count;
        if (check.check_indexes)
            std::memcpy(check.rows.get() + check.rows_capacity + (check.row_at - 1), bytes, take);
        check.row_at += take;
        bytes += take;
        count -= take;
        if (check.row_at == check.row_length + 1)
            end_row(check);
    }
    return true;
}

// Sets up the index check: only an indexed image whose palette has fewer
// entries than its bit depth can address has indexes that can be wrong.
void prepare_indexes(ImageDataCheck& check)
{
    const ImageHeader& header = check.header;
    if (header.colour_type != kIndexed || check.palette_entries == 0 ||
        check.palette_entries >= (1u << header.bit_depth))
        return;
    const std::uint64_t widest = row_bytes(header, check.width);
    if (widest > kMostCheckedRow) {
        add_problem(*check.problems, ProblemCode::palette_check_skipped, &check.chunk, {widest});
        return;
    }
    check.rows.reset(new (std::nothrow) std::uint8_t[2 * static_cast<std::size_t>(widest)]);
    if (!check.rows) {
        add_problem(*check.problems, ProblemCode::palette_check_skipped, &check.chunk, {widest});
        return;
    }
    check.rows_capacity = widest;
    check.check_indexes = true;
}

std::uint64_t problems_found(const ProblemList& list)
{
    return list.errors + list.warnings;
}

// Puts the problems of `found` into `list` where they would stand had they
// been added when `before` problems had been found, later ones moving on
// (and, past the problems a list shows, being left out and counted).
void insert_problems(ProblemList& list, std::uint64_t before, const ProblemList& found)
{
    if (before >= problems_found(list)) {
        add_problems(list, found);
        return;
    }
    list.errors += found.errors;
    list.warnings += found.warnings;
    list.errors_left_out += found.errors_left_out;
    list.warnings_left_out += found.warnings_left_out;
    if (before >= list.shown.size()) {
        // Among those left out already.
        for (const Problem& problem : found.shown)
            ++(problem.severity == Severity::error ? list.errors_left_out : list.warnings_left_out);
        return;
    }
    list.shown.insert(list.shown.begin() + static_cast<std::ptrdiff_t>(before), found.shown.begin(),
                      found.shown.end());
    while (list.shown.size() > kMostShown) {
        ++(list.shown.back().severity == Severity::error ? list.errors_left_out : list.warnings_left_out);
        list.shown.pop_back();
    }
}

// Feeds the streaming check the data of `chunk`.
void feed_stream(ImageDataCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes, std::size_t count)
{
    check.chunk = chunk;
    const ZlibStatus before = check.zlib.status;
    const ZlibStatus status = zlib_check_feed(check.zlib, bytes, count);
    if (before != ZlibStatus::more || status == ZlibStatus::more)
        return;
    if (status != ZlibStatus::bad_stream)
        add_problems(*check.problems, check.rows_found);
    check.rows_found = ProblemList{};
    if (status != ZlibStatus::done) {
        report_stream_failure(check.zlib, StreamKind::image_data, chunk, *check.problems);
        return;
    }
    check.ended_in = chunk;
    if (!check.complete)
        add_problem(*check.problems, ProblemCode::image_data_too_short, &chunk,
                    {zlib_check_output(check.zlib), check.expected});
}

void begin_stream(ImageDataCheck& check)
{
    zlib_check_end(check.zlib);
    zlib_check_begin(check.zlib, check.expected, take_rows, &check);
    check.zlib.try_whole = false;  // gathered here, or fed in pieces
}

void drop_gathered(ImageDataCheck& check)
{
    check.gathering = false;
    check.gathered = std::vector<std::uint8_t>{};
    check.parts = std::vector<GatheredPart>{};
}

// Adds the bytes to the gathered stream; false when they would not fit.
bool gather(ImageDataCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t size = check.gathered.size();
    const bool new_part = check.parts.empty() || check.parts.back().chunk.index != chunk.index;
    if (count > kMostWholeInput - size || (new_part && check.parts.size() == kMostGatheredParts))
        return false;
    if (new_part)
        check.parts.push_back(GatheredPart{chunk, size, problems_found(*check.problems)});
    check.gathered.insert(check.gathered.end(), bytes, bytes + count);
    return true;
}

// Feeds what was gathered to the streaming check, chunk by chunk, each
// chunk's problems put where they would have been found.
void feed_gathered(ImageDataCheck& check)
{
    ProblemList& problems = *check.problems;
    std::uint64_t added = 0;
    for (std::size_t i = 0; i < check.parts.size(); ++i) {
        const GatheredPart& part = check.parts[i];
        const std::size_t end = i + 1 < check.parts.size() ? check.parts[i + 1].start : check.gathered.size();
        ProblemList found;
        check.problems = &found;
        feed_stream(check, part.chunk, check.gathered.data() + part.start, end - part.start);
        check.problems = &problems;
        insert_problems(problems, part.found_before + added, found);
        added += problems_found(found);
    }
    drop_gathered(check);
}

// The rows back to where they began, for the stream to be walked again.
void restart_rows(ImageDataCheck& check)
{
    check.rows_found = ProblemList{};
    check.filter_reported = false;
    check.index_reported = false;
    check.complete = false;
    check.check_indexes = check.indexes_wanted;
    enter_pass(check, 0);
    begin_stream(check);
}

// The gathered stream is complete: inflated whole when the fast inflater
// passes it, otherwise fed to the streaming check as it came.
void inflate_gathered(ImageDataCheck& check)
{
    check.gathering = false;
    const std::size_t size = check.gathered.size();
    check.chunk = check.parts.front().chunk;
    const std::size_t room = static_cast<std::size_t>(check.expected);
    if (!zlib_check_try_whole(check.zlib, check.gathered.data(), size, room)) {
        feed_gathered(check);
        return;
    }
    // Which chunk a row came from is known only where there was one chunk.
    if (problems_found(check.rows_found) != 0 && check.parts.size() > 1) {
        restart_rows(check);
        feed_gathered(check);
        return;
    }
    // The stream ended in the chunk that holds its last byte, where the
    // streaming check reports what it found.
    const std::size_t end = static_cast<std::size_t>(size - check.zlib.trailing);
    std::size_t last = check.parts.size() - 1;
    while (last > 0 && check.parts[last].start >= end)
        --last;
    const GatheredPart& part = check.parts[last];
    check.ended_in = part.chunk;
    ProblemList found = check.rows_found;
    check.rows_found = ProblemList{};
    if (!check.complete)
        add_problem(found, ProblemCode::image_data_too_short, &part.chunk,
                    {zlib_check_output(check.zlib), check.expected});
    insert_problems(*check.problems, part.found_before, found);
    drop_gathered(check);
}

}  // namespace

void image_data_problem_put_first(ImageDataCheck& check, const WalkChunk& chunk)
{
    for (GatheredPart& part : check.parts)
        if (part.chunk.index == chunk.index)
            ++part.found_before;
}

void image_data_begin(ImageDataCheck& check, const ImageHeader& header, std::uint32_t width,
                      std::uint32_t height, std::uint32_t palette_entries, ProblemList& problems)
{
    image_data_release(check);
    check.active = true;
    check.started = false;
    check.problems = &problems;
    check.chunk = WalkChunk{};
    check.ended_in = WalkChunk{};
    check.header = header;
    check.width = width;
    check.height = height;
    check.expected = decoded_frame_size(header, width, height);
    check.complete = false;
    check.palette_entries = palette_entries;
    check.check_indexes = false;
    check.rows_capacity = 0;
    check.filter_reported = false;
    check.index_reported = false;
    check.gathering = false;
    begin_stream(check);
}

void image_data_feed(ImageDataCheck& check, const WalkChunk& chunk, const std::uint8_t* bytes,
                     std::size_t count)
{
    if (!check.active || count == 0)
        return;
    check.chunk = chunk;
    if (!check.started) {
        // Set up with the first bytes, so that a warning names their chunk.
        check.started = true;
        prepare_indexes(check);
        check.indexes_wanted = check.check_indexes;
        enter_pass(check, 0);
        // Gathered when the stream's output and the rows fit beside it.
        const std::uint64_t held = check.expected + 2 * check.rows_capacity;
        check.gathering = inflate_whole_enabled() && check.expected <= kMostWholeOutput && held <= kMostWholeOutput;
        if (check.gathering)
            check.gathered.reserve(check.expected < kMostWholeInput ? static_cast<std::size_t>(check.expected) + 64
                                                                    : kMostWholeInput);
    }
    if (check.gathering) {
        if (gather(check, chunk, bytes, count))
            return;
        feed_gathered(check);
    }
    feed_stream(check, chunk, bytes, count);
}

void image_data_finish(ImageDataCheck& check, const WalkChunk& last)
{
    if (!check.active)
        return;
    if (check.gathering)
        inflate_gathered(check);
    if (check.zlib.status == ZlibStatus::more) {
        add_problems(*check.problems, check.rows_found);
        add_problem(*check.problems, ProblemCode::image_data_truncated, &last,
                    {zlib_check_output(check.zlib), check.expected});
    }
    else if (check.zlib.status == ZlibStatus::done && check.zlib.trailing > 0)
        add_problem(*check.problems, ProblemCode::image_data_trailing, &check.ended_in, {check.zlib.trailing});
    image_data_release(check);
}

void image_data_release(ImageDataCheck& check)
{
    drop_gathered(check);
    check.rows_found = ProblemList{};
    zlib_check_end(check.zlib);
    check.rows.reset();
    check.active = false;
}
